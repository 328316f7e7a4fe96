#!/usr/bin/env bash
# Builds the firmware for the host and runs every test.
#   scripts/test.sh                   plain build (build/)
#   ZEZ_SANITIZE=address scripts/test.sh   ASan+UBSan build (build-address/)
#   ZEZ_SANITIZE=thread scripts/test.sh    TSan build (build-thread/)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
sanitize="${ZEZ_SANITIZE:-none}"
dir=build
[ "$sanitize" != none ] && dir="build-$sanitize"
cmake -S . -B "$dir" -G Ninja -DZEZ_SANITIZE="$sanitize" >/dev/null
ninja -C "$dir" -j"$(nproc)"
ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --timeout 300 ${ZEZ_CTEST_ARGS:-}
