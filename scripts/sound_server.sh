# A private PulseAudio daemon for a test or benchmark run: one null sink (the
# default sink; its monitor records what was played), a socket in a temporary
# folder, running as the current user (root too), stopped when the calling
# script exits. Sourced, not run:
#
#   source scripts/sound_server.sh
#   tolvin_sound_server_start   # exports PULSE_SERVER, XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH
#
# The packages come from scripts/deps.sh (pulseaudio, pulseaudio-utils).
# Without them, or when the daemon does not come up, it says so and returns 1;
# the run goes on without a sound device.

tolvin_sound_server_stop() {
  if [ -n "${TOLVIN_SOUND_KEEPALIVE_PID:-}" ]; then
    kill "$TOLVIN_SOUND_KEEPALIVE_PID" 2>/dev/null || true
    wait "$TOLVIN_SOUND_KEEPALIVE_PID" 2>/dev/null || true
    TOLVIN_SOUND_KEEPALIVE_PID=
  fi
  if [ -n "${TOLVIN_SOUND_PID:-}" ]; then
    kill "$TOLVIN_SOUND_PID" 2>/dev/null || true
    wait "$TOLVIN_SOUND_PID" 2>/dev/null || true
    TOLVIN_SOUND_PID=
  fi
  if [ -n "${TOLVIN_SOUND_DIR:-}" ]; then
    rm -rf "$TOLVIN_SOUND_DIR"
    TOLVIN_SOUND_DIR=
  fi
}

tolvin_sound_server_start() {
  if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    echo "sound_server: pulseaudio is missing (bash scripts/deps.sh installs it); no sound device for this run" >&2
    return 1
  fi
  TOLVIN_SOUND_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tolvin-pulse.XXXXXX")
  mkdir -p "$TOLVIN_SOUND_DIR/runtime" "$TOLVIN_SOUND_DIR/state"
  export XDG_RUNTIME_DIR=$TOLVIN_SOUND_DIR/runtime
  export PULSE_RUNTIME_PATH=$TOLVIN_SOUND_DIR/runtime
  export PULSE_STATE_PATH=$TOLVIN_SOUND_DIR/state
  export PULSE_SERVER=unix:$TOLVIN_SOUND_DIR/native
  # A client never starts a daemon of its own.
  printf 'autospawn = no\n' >"$TOLVIN_SOUND_DIR/client.conf"
  export PULSE_CLIENTCONFIG=$TOLVIN_SOUND_DIR/client.conf
  # -n: no default script, only the modules named here.
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit=yes \
    --use-pid-file=no --log-target=file:"$TOLVIN_SOUND_DIR/pulse.log" -n \
    -L "module-native-protocol-unix socket=$TOLVIN_SOUND_DIR/native auth-anonymous=1" \
    -L "module-null-sink sink_name=tolvin_null rate=48000 channels=2" \
    >/dev/null 2>&1 &
  TOLVIN_SOUND_PID=$!
  trap tolvin_sound_server_stop EXIT
  local _
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink tolvin_null >/dev/null 2>&1 || true
      # An idle null sink renders in 2 s blocks, so a new stream would wait
      # up to 2 s before it is heard. A silent stream at 10 ms latency keeps
      # it running as a sound card runs; it needs 2 s to settle.
      pacat --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 \
        --stream-name=tolvin-keepalive </dev/zero >/dev/null 2>&1 &
      TOLVIN_SOUND_KEEPALIVE_PID=$!
      sleep 2.5
      echo "sound_server: PulseAudio with a null sink at $PULSE_SERVER" >&2
      return 0
    fi
    kill -0 "$TOLVIN_SOUND_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "sound_server: the PulseAudio daemon did not start (log: $TOLVIN_SOUND_DIR/pulse.log)" >&2
  cat "$TOLVIN_SOUND_DIR/pulse.log" >&2 2>/dev/null || true
  trap - EXIT
  tolvin_sound_server_stop
  unset PULSE_SERVER
  return 1
}
