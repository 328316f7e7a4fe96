#!/usr/bin/env bash
# Boot time of the host firmware: wall time from starting the program to its "Startup complete"
# log line, on the real-time clock. Prints min / median / max over several runs, for a first
# start (an empty state folder each run) and for a later start (one state folder reused).
#
# Usage: tools/boot_time.sh [path/to/zez] [runs]
set -euo pipefail

zez=${1:-build/targets/host/src/zez}
runs=${2:-20}
[[ -x $zez ]] || { echo "no program at $zez (build it first, or pass its path)" >&2; exit 1; }

# One boot over state folder $1; prints the microseconds to "Startup complete".
boot_once() {
    local state=$1 start end="" line
    start=$(date +%s%N)
    coproc ZEZ { exec "$zez" --state "$state" --control-port 0 2>/dev/null; }
    while IFS= read -r line <&"${ZEZ[0]}"; do
        if [[ $line == *"Startup complete"* ]]; then
            end=$(date +%s%N)
            break
        fi
    done
    kill "$ZEZ_PID" 2>/dev/null || true
    wait "$ZEZ_PID" 2>/dev/null || true
    [[ -n $end ]] || { echo "the program ended before it started up" >&2; exit 1; }
    echo $(((end - start) / 1000))
}

summary() {
    sort -n | awk -v label="$1" '{ t[NR] = $1 }
        END { printf "%-12s runs %d  min %.1f ms  median %.1f ms  max %.1f ms\n",
              label, NR, t[1] / 1000, t[int((NR + 1) / 2)] / 1000, t[NR] / 1000 }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in $(seq "$runs"); do boot_once "$work/first-$i"; done | summary "first start"
boot_once "$work/later" >/dev/null
for i in $(seq "$runs"); do boot_once "$work/later"; done | summary "later start"
