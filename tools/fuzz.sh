#!/usr/bin/env bash
# Builds the image and animation reader fuzz targets with libFuzzer (clang, ASan+UBSan) in
# build-fuzz/ and runs each for SECONDS seconds (default 60), starting from fuzz/corpus.
# New inputs go to build-fuzz/corpus/<kind>; crashes to build-fuzz/crashes/.
#   tools/fuzz.sh [SECONDS] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bin_image_fuzz png_image_fuzz anim_file_fuzz)

# The project's warnings are tuned for GCC: clang here only warns, never stops the build.
mkdir -p build-fuzz
printf '#!/bin/sh\nexec clang "$@" -Wno-error\n' > build-fuzz/cc
printf '#!/bin/sh\nexec clang++ "$@" -Wno-error\n' > build-fuzz/c++
chmod +x build-fuzz/cc build-fuzz/c++
CC="$PWD/build-fuzz/cc" CXX="$PWD/build-fuzz/c++" cmake -S . -B build-fuzz -G Ninja -DZEZ_FUZZ=ON -DZEZ_SANITIZE=address \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link > /dev/null
ninja -C build-fuzz -j2 "${targets[@]}"

mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
  kind="${target%%_*}"
  mkdir -p "build-fuzz/corpus/$kind"
  echo "== $target for ${seconds}s"
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/crashes/"$target"- -print_final_stats=1 \
    "build-fuzz/corpus/$kind" "fuzz/corpus/$kind" 2>&1 | grep -E "^#|stat::|ERROR|SUMMARY|Done" | tail -8
done
