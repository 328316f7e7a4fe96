#!/usr/bin/env bash
# Builds the firmware for the host and runs every test: a plain build (build/), then the
# AddressSanitizer+UndefinedBehaviorSanitizer build (build-address/) and the ThreadSanitizer
# build (build-thread/). ZEZ_SANITIZE=none|address|thread runs only that one.
# ZEZ_CTEST_ARGS passes extra arguments to ctest (e.g. "-R Kernel").
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

run_one() {
  local sanitize="$1" dir=build
  [ "$sanitize" != none ] && dir="build-$sanitize"
  echo "== tests: sanitizer $sanitize ($dir)"
  cmake -S . -B "$dir" -G Ninja -DZEZ_SANITIZE="$sanitize" >/dev/null
  ninja -C "$dir" -j"$(nproc)"
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --timeout 300 ${ZEZ_CTEST_ARGS:-}
}

if [ -n "${ZEZ_SANITIZE:-}" ]; then
  run_one "$ZEZ_SANITIZE"
else
  for s in none address thread; do run_one "$s"; done
fi
