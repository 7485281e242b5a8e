#!/usr/bin/env bash
# Makes the clips engine_bench is judged on, in the folder given (default
# build/bench/clips): 60 s of 1080p30 MJPEG + PCM and of H.264 (B-frames,
# one key frame a second) + PCM, and the MJPEG clip cut at 100 MB as a power
# loss leaves it (no index, stale sizes).
set -euo pipefail
out=${1:-build/bench/clips}
mkdir -p "$out"
src=(-f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=60")
if [ ! -s "$out/00000001.AVI" ]; then
  ffmpeg -hide_banner -loglevel error -y "${src[@]}" -c:v mjpeg -q:v 3 -pix_fmt yuvj422p -c:a pcm_s16le -ac 1 "$out/00000001.AVI"
fi
if [ ! -s "$out/00000002.AVI" ]; then
  ffmpeg -hide_banner -loglevel error -y "${src[@]}" -c:v libx264 -preset veryfast -bf 2 -g 30 -keyint_min 30 \
    -sc_threshold 0 -pix_fmt yuv420p -c:a pcm_s16le -ac 1 "$out/00000002.AVI"
fi
head -c 100000000 "$out/00000001.AVI" > "$out/00000003.AVI"
ls -l "$out"
