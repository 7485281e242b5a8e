#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for a bounded
# time, one job at a time.
#
#   bench/fuzz/run_fuzzers.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 300); TARGET is engine, telemetry, settings or
# thumbnailer (default: all four). The corpora grow in build-fuzz/corpus/<target> across runs; the
# engine's starts from small generated AVIs and the real clips in
# ../shared/media (when present), with an AVI dictionary. A crashing, leaking,
# hanging or over-large input lands in build-fuzz/artifacts/<target>/ and the
# script exits with status 1 (artifacts of earlier runs are kept, not counted).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(engine telemetry settings thumbnailer)

build=$root/build-fuzz
cmake -S bench/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzzer}"

# ---- seeds -------------------------------------------------------------------
seeds=$build/seeds
make_engine_seeds() {
  local dir=$seeds/engine
  [ -f "$dir/.done" ] && return
  mkdir -p "$dir"
  local ff=(ffmpeg -hide_banner -nostdin -loglevel error -y)
  local sine=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1")
  "${ff[@]}" -f lavfi -i testsrc2=size=32x24:rate=5:duration=1 "${sine[@]}" \
    -c:v mjpeg -q:v 8 -pix_fmt yuvj420p -c:a pcm_s16le -ac 1 "$dir/mjpeg_pcm.avi"
  "${ff[@]}" -f lavfi -i testsrc2=size=32x24:rate=5:duration=1 \
    -c:v mjpeg -q:v 8 -pix_fmt yuvj422p "$dir/mjpeg_422.avi"
  "${ff[@]}" -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "${sine[@]}" \
    -c:v libx264 -preset ultrafast -bf 2 -g 5 -pix_fmt yuv420p -c:a pcm_s16le -ac 1 "$dir/h264_bframes.avi"
  "${ff[@]}" -f lavfi -i testsrc2=size=32x24:rate=5:duration=1 \
    -c:v mpeg4 -g 3 -q:v 10 "$dir/mpeg4.avi"
  "${ff[@]}" -f lavfi -i testsrc2=size=32x24:rate=5:duration=1 "${sine[@]}" \
    -c:v mjpeg -q:v 8 -c:a pcm_mulaw "$dir/mjpeg_mulaw.avi"
  # A recording cut by a power loss: no index, sizes pointing past the end.
  head -c "$(( $(stat -c %s "$dir/mjpeg_pcm.avi") * 2 / 3 ))" "$dir/mjpeg_pcm.avi" > "$dir/mjpeg_cut.avi"
  head -c "$(( $(stat -c %s "$dir/h264_bframes.avi") / 2 ))" "$dir/h264_bframes.avi" > "$dir/h264_cut.avi"
  # A header never finished: the RIFF size 0.
  cp "$dir/mjpeg_cut.avi" "$dir/mjpeg_cut_unfinished.avi"
  printf '\0\0\0\0' | dd of="$dir/mjpeg_cut_unfinished.avi" bs=1 seek=4 conv=notrunc status=none
  touch "$dir/.done"
}
make_settings_seeds() {
  local dir=$seeds/settings
  [ -f "$dir/.done" ] && return
  mkdir -p "$dir"
  # First byte: where the file lies and how its name is spelt; then the content.
  printf '\0D:\\Video\r\n' > "$dir/crlf"
  printf '\1/home/user/clips/' > "$dir/no_line_end"
  printf '\2first\rsecond\nthird\r\n\r\n' > "$dir/mixed_ends"
  printf '\4\xe8\xa1\x8c\xe8\xbb\x8a\r\n' > "$dir/utf8_config"
  printf '\5\xff\xfe\x00bad\r' > "$dir/invalid_bytes"
  : > "$dir/empty"
  touch "$dir/.done"
}

dict=$root/bench/fuzz/avi.dict
media=$root/../shared/media
status=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$seconds" -jobs=1 -workers=1 -artifact_prefix="$artifacts/" -print_final_stats=1)
  dirs=("$corpus")
  case $t in
    engine)
      make_engine_seeds
      dirs+=("$seeds/engine")
      if [ -d "$media" ]; then
        dirs+=("$media/real" "$media/dashcam_named")
      else
        echo "no $media: seeding with generated clips only"
      fi
      # Inputs up to 128 KiB (longer seeds are cut there, as a power loss
      # would); 60 s per input is far beyond any healthy open and play.
      args+=(-dict="$dict" -max_len=131072 -timeout=60 -rss_limit_mb=4096)
      ;;
    telemetry)
      # The engine's clips (telemetry chunks come from the dictionary).
      make_engine_seeds
      dirs+=("$seeds/engine")
      args+=(-dict="$dict" -max_len=65536 -timeout=10)
      ;;
    thumbnailer)
      # The engine's clips; the MJPEG ones are what it decodes itself.
      make_engine_seeds
      dirs+=("$seeds/engine")
      args+=(-dict="$dict" -max_len=131072 -timeout=10)
      ;;
    settings)
      make_settings_seeds
      dirs+=("$seeds/settings")
      args+=(-max_len=4096 -timeout=10)
      ;;
    *) echo "unknown target $t" >&2; exit 2 ;;
  esac
  echo "== $t: ${seconds}s"
  log=$build/$t.log
  marker=$build/.$t.started
  touch "$marker"
  (
    cd "$build"
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    rm -f fuzz-0.log
    "./${t}_fuzzer" "${args[@]}" "${dirs[@]}" >/dev/null 2>&1 || true
    mv fuzz-0.log "$log"
  )
  grep -E "INITED|^Done [0-9]+ runs|stat::peak_rss_mb" "$log" || true
  found=$(find "$artifacts" -type f -newer "$marker" | wc -l)
  if [ "$found" -gt 0 ] || grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|contract broken" "$log"; then
    echo "$t: FINDINGS ($found new in $artifacts), log: $log"
    status=1
  else
    echo "$t: nothing found; corpus $(find "$corpus" -type f | wc -l) inputs; log: $log"
  fi
done
exit $status
