#!/usr/bin/env bash
# Runs the sound, trip and capture tests of a build several times in a row,
# two at a time, while two busy loops load both cores: a test that fails
# here by chance would fail CI by chance. Stops at the first failure.
#
#   tests/steadiness.sh [BUILD_DIR] [RUNS]     (defaults: build 5)
#
# Starts the run's own sound server (scripts/sound_server.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
pattern='^(Audio|AudioDevice|CaptureSound|CaptureStart|CaptureWindow|CaptureFiles|CaptureFolder|ContinuousPlayTest|ContinuousSwitchTest|ShippingClock|Road)\.|DamagedTrip'

export QT_QPA_PLATFORM=offscreen
# shellcheck source=scripts/sound_server.sh
source scripts/sound_server.sh
tolvin_sound_server_start

busy=()
stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  tolvin_sound_server_stop
}
trap stop_busy EXIT
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done

for run in $(seq "$runs"); do
  echo "== run $run of $runs ($build), load $(cut -d' ' -f1-3 /proc/loadavg)"
  log=$(mktemp)
  if ! ctest --test-dir "$build" -R "$pattern" -j2 --output-on-failure --timeout 600 >"$log" 2>&1; then
    cat "$log"
    echo "== run $run failed"
    exit 1
  fi
  tail -n 3 "$log"
  rm -f "$log"
done
echo "== $runs runs passed"
