#!/bin/bash
# Makes clips whose AVI headers name another picture size than their
# pictures hold, for trying the program by hand (the tests make the same
# clips with tests/support/picture_size_header.h):
#
#   tests/hardening/make_picture_size_clips.sh FOLDER
#
# FOLDER receives 00000001.AVI (honest, 320x240 MJPEG, 3 s) and 00000002.AVI
# to 00000006.AVI: copies whose main header (avih) and video format (strf)
# say 65535x65535, (2^31-1)x(2^31-1), -320x240, 1x100000 and 0x0. Needs
# ffmpeg, grep and dd.
set -euo pipefail
out=${1:?usage: $0 FOLDER}
mkdir -p "$out"
honest="$out/00000001.AVI"
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=10:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=16000:duration=3 \
  -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -c:a pcm_s16le -ac 1 -f avi "$honest"

# Byte offset of the first match of a Perl regex at or after $2.
offset_of() {
  LC_ALL=C grep -obUaP "$1" "$3" | while IFS=: read -r at _; do
    if ((at >= $2)); then echo "$at"; break; fi
  done
}

# Writes the 32-bit value $2 little-endian at byte $1 of file $3.
put_le32() {
  local v=$(($2 & 0xffffffff))
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))" |
    dd of="$3" bs=1 seek="$1" conv=notrunc status=none
}

avih=$(offset_of 'avih' 0 "$honest")
vids=$(offset_of 'strh.{4}vids' 0 "$honest")
strf=$(offset_of 'strf' "$vids" "$honest")
[[ -n $avih && -n $strf ]] || { echo "no avih or video strf in $honest" >&2; exit 1; }

n=2
for size in "65535 65535" "2147483647 2147483647" "-320 240" "1 100000" "0 0"; do
  read -r w h <<<"$size"
  clip="$out/$(printf '%08d' "$n").AVI"
  cp "$honest" "$clip"
  # avih data: dwWidth at 32, dwHeight at 36; strf data: biWidth at 4, biHeight at 8.
  put_le32 $((avih + 8 + 32)) "$w" "$clip"
  put_le32 $((avih + 8 + 36)) "$h" "$clip"
  put_le32 $((strf + 8 + 4)) "$w" "$clip"
  put_le32 $((strf + 8 + 8)) "$h" "$clip"
  echo "$clip: header ${w}x${h}"
  n=$((n + 1))
done
