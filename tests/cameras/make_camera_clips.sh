#!/bin/bash
# Makes recorder clips of several cameras in the three layouts recorders
# use, for the camera tests and for trying the player by hand:
#
#   tests/cameras/make_camera_clips.sh FOLDER
#
# Every picture shows its camera's letter and its frame number (0, 1, 2 ...)
# over a test pattern of its own: the front camera (F, A) testsrc2 at
# 320x240 and 30 fps with a 440 Hz PCM tone, the rear camera (R, B) the
# testsrc pattern at 240x176 and 25 fps, without sound. Clips last 4 s; clip n
# of a layout is recorded from 08:00:00 + 4(n-1) s on 2026-12-01 (UTC), so
# its file time (the end of the recording) is 4 s later.
#
#   FOLDER/streams/00000001.AVI, 00000002.AVI
#       both cameras in one AVI: the front as video stream 0, the rear as
#       stream 1, the sound as stream 2
#   FOLDER/letters/00000001F.AVI ... 00000005F.AVI and their R partners:
#       1 in step; 2 the rear starts 1.5 s late; 3 the rear file is cut short
#       (2 s, from the same start); 4 no rear file; 5 the rear starts 4 s late
#       (more than 3 s: not its partner)
#   FOLDER/underscore/00000001_A.AVI, 00000001_B.AVI, 00000002_A.AVI,
#       00000002_B.AVI: in step
#   FOLDER/folders/FRONT/00000001.AVI ... 00000003.AVI and
#   FOLDER/folders/REAR/00000001.AVI, 00000003.AVI:
#       1 in step; 2 no rear file; 3 the rear starts 1.5 s late
#
# Needs ffmpeg (with drawtext) and GNU touch. The letters are drawn with
# Liberation Sans (fonts-liberation, as scripts/deps.sh installs).
set -euo pipefail
out=${1:?usage: $0 FOLDER}
mkdir -p "$out"/streams "$out"/letters "$out"/underscore "$out"/folders/FRONT "$out"/folders/REAR

start=$(date -u -d '2026-12-01 08:00:00' +%s)
font="font='Liberation Sans'"
front_text() { echo "drawtext=$font:text='$1 %{frame_num}':fontsize=64:fontcolor=white:box=1:boxcolor=black:x=8:y=8"; }
rear_text() { echo "drawtext=$font:text='$1 %{frame_num}':fontsize=48:fontcolor=yellow:box=1:boxcolor=blue:x=8:y=8"; }
front_source() { echo "testsrc2=size=320x240:rate=30:duration=$1"; }
rear_source() { echo "testsrc=size=240x176:rate=25:duration=$1"; }

# front FILE LETTER: the front camera's clip, 4 s, with sound.
front() {
  ffmpeg -v error -nostdin -y -f lavfi -i "$(front_source 4)" \
    -f lavfi -i sine=frequency=440:sample_rate=16000:duration=4 \
    -vf "$(front_text "$2")" -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le -ac 1 -f avi "$1"
}
# rear FILE LETTER SECONDS: the rear camera's clip, silent.
rear() {
  ffmpeg -v error -nostdin -y -f lavfi -i "$(rear_source "$3")" \
    -vf "$(rear_text "$2")" -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -f avi "$1"
}
# both FILE: the two cameras and the sound in one AVI.
both() {
  ffmpeg -v error -nostdin -y -f lavfi -i "$(front_source 4)" -f lavfi -i "$(rear_source 4)" \
    -f lavfi -i sine=frequency=440:sample_rate=16000:duration=4 \
    -filter_complex "[0:v]$(front_text F)[f];[1:v]$(rear_text R)[r]" \
    -map '[f]' -map '[r]' -map 2:a -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le -ac 1 -f avi "$1"
}
# ends FILE N [LATE]: file time of clip N, the end of its recording, LATE
# seconds later (a decimal) for a camera whose recording starts late.
ends() {
  local at=$((start + 4 * $2))
  touch -d "@$(awk -v a="$at" -v l="${3:-0}" 'BEGIN { printf "%.3f", a + l }')" "$1"
}

for n in 1 2; do
  f=$(printf '%s/streams/%08d.AVI' "$out" "$n")
  both "$f"
  ends "$f" "$n"
done

for n in 1 2 3 4 5; do
  f=$(printf '%s/letters/%08dF.AVI' "$out" "$n")
  r=$(printf '%s/letters/%08dR.AVI' "$out" "$n")
  front "$f" F
  ends "$f" "$n"
  case $n in
    1) rear "$r" R 4 && ends "$r" 1 ;;
    2) rear "$r" R 4 && ends "$r" 2 1.5 ;;
    3) rear "$r" R 2 && ends "$r" 3 -2 ;;
    4) ;;
    5) rear "$r" R 4 && ends "$r" 5 4 ;;
  esac
done

for n in 1 2; do
  a=$(printf '%s/underscore/%08d_A.AVI' "$out" "$n")
  b=$(printf '%s/underscore/%08d_B.AVI' "$out" "$n")
  front "$a" A
  rear "$b" B 4
  ends "$a" "$n"
  ends "$b" "$n"
done

for n in 1 2 3; do
  f=$(printf '%s/folders/FRONT/%08d.AVI' "$out" "$n")
  r=$(printf '%s/folders/REAR/%08d.AVI' "$out" "$n")
  front "$f" F
  ends "$f" "$n"
  case $n in
    1) rear "$r" R 4 && ends "$r" 1 ;;
    3) rear "$r" R 4 && ends "$r" 3 1.5 ;;
  esac
done
