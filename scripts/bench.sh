#!/usr/bin/env bash
# Builds and runs the benchmarks (never part of the tests). Extra arguments go to every
# benchmark binary, e.g. --benchmark_filter=PingPong
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
cmake -S . -B build -G Ninja >/dev/null
ninja -C build benchmarks zez
for b in $(find build -name '*_benchmark' -type f -perm -u+x | sort); do
  echo "== $b"
  "$b" "$@"
done
[ -x tools/boot_time.sh ] && tools/boot_time.sh build/targets/host/src/zez
command -v wrk >/dev/null && ./scripts/bench_http.sh build
