#!/usr/bin/env bash
# Requests per second for GET /api/version with 32 connections: the device (built zez) against
# a bare libwebsockets server answering the same bytes, in one run. Needs wrk.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
state=$(mktemp -d)
log=$(mktemp)
trap 'kill $zez_pid $bare_pid 2>/dev/null || true; rm -rf "$state" "$log"' EXIT
"$build/targets/host/src/zez" --state "$state" --control-port 0 --http-port 0 --log-level warn >"$log" &
zez_pid=$!
"$build/lib/network/mg/lws_bare_server" >"$log.bare" &
bare_pid=$!
for _ in $(seq 100); do grep -q "HTTP server on 127.0.0.1:" "$log" && grep -q "Bare server" "$log.bare" && break; sleep 0.1; done
zez_port=$(grep -o "HTTP server on 127.0.0.1:[0-9]*" "$log" | head -1 | cut -d: -f2)
bare_port=$(grep -o "127.0.0.1:[0-9]*" "$log.bare" | cut -d: -f2)
rm -f "$log.bare"
rps() { wrk -t2 -c32 -d5s "http://127.0.0.1:$1/api/version" | awk '/Requests\/sec/ {print $2}'; }
curl -sf "http://127.0.0.1:$zez_port/api/version" >/dev/null
device=$(rps "$zez_port")
bare=$(rps "$bare_port")
echo "GET /api/version, 32 connections: device $device req/s, bare libwebsockets $bare req/s, ratio $(awk -v d="$device" -v b="$bare" 'BEGIN {printf "%.2f", d / b}')"
