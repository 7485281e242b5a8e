#!/usr/bin/env bash
# Makes the clips camera_bench is judged on, in the folder given (default
# build/bench/cameras), SECONDS long each (default 20; the goals speak of 60 s,
# which takes about 0.5 GB a clip):
#   same/00000001.AVI, 00000002.AVI    two 1080p30 MJPEG cameras as two video
#                                      streams of one AVI, with PCM sound
#   pair/00000001F.AVI + 00000001R.AVI the same two cameras in letter-named
#                                      files, the rear one starting 1.5 s later
#                                      (its file time 1.5 s later), and 00000002F/R
#   folders/FRONT/00000001.AVI + REAR/00000001.AVI  likewise in sibling folders
set -euo pipefail
out=${1:-build/bench/cameras}
seconds=${SECONDS_EACH:-20}
mkdir -p "$out/same" "$out/pair" "$out/folders/FRONT" "$out/folders/REAR"
front=(-f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds")
rear=(-f lavfi -i "testsrc=size=1920x1080:rate=30:duration=$seconds")
sine=(-f lavfi -i "sine=frequency=440:sample_rate=32000:duration=$seconds")
mjpeg=(-c:v mjpeg -q:v 3 -pix_fmt yuvj422p)
pcm=(-c:a pcm_s16le -ac 1)
for n in 1 2; do
  name=$(printf '%08d' "$n")
  stamp=$(date -d "2026-12-01 08:0$n:00" +%s)
  if [ ! -s "$out/same/$name.AVI" ]; then
    ffmpeg -hide_banner -loglevel error -y "${front[@]}" "${rear[@]}" "${sine[@]}" -map 0:v -map 1:v -map 2:a \
      "${mjpeg[@]}" "${pcm[@]}" "$out/same/$name.AVI"
  fi
  if [ ! -s "$out/pair/${name}F.AVI" ]; then
    ffmpeg -hide_banner -loglevel error -y "${front[@]}" "${sine[@]}" "${mjpeg[@]}" "${pcm[@]}" "$out/pair/${name}F.AVI"
    ffmpeg -hide_banner -loglevel error -y "${rear[@]}" "${mjpeg[@]}" "$out/pair/${name}R.AVI"
  fi
  cp -n "$out/pair/${name}F.AVI" "$out/folders/FRONT/$name.AVI"
  cp -n "$out/pair/${name}R.AVI" "$out/folders/REAR/$name.AVI"
  # File times: the end of the recording; the rear camera's 1.5 s later.
  touch -d "@$((stamp + seconds))" "$out/same/$name.AVI" "$out/pair/${name}F.AVI" "$out/folders/FRONT/$name.AVI"
  touch -d "@$((stamp + seconds + 1)).5" "$out/pair/${name}R.AVI" "$out/folders/REAR/$name.AVI"
done
ls -lR "$out"
