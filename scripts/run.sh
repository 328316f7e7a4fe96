#!/usr/bin/env bash
# Builds the firmware for the host and starts the device. Arguments go to the simulator,
# for example: scripts/run.sh --state ./my-card --clock stepped --control-port 2390
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
cmake -S . -B build -G Ninja >/dev/null
ninja -C build zez >/dev/null
exec ./build/targets/host/src/zez "$@"
