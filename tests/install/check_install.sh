#!/usr/bin/env bash
# Checks the program as a desktop application, from a built tree:
#   check_install.sh validate SOURCE_DIR   the desktop entry and the AppStream file
#   check_install.sh install BUILD_DIR     `cmake --install` lays out the files
#   check_install.sh package BUILD_DIR     `cpack -G DEB` makes a package with
#                                          the right fields, Depends and files
set -euo pipefail
mode=$1 dir=$2
id=org.tolvin.Player
fail() { echo "FAIL: $*" >&2; exit 1; }

expected_files=(
  bin/tolvin
  bin/tolvin-thumbnailer
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/thumbnailers/$id.thumbnailer
  share/icons/hicolor/scalable/apps/$id.svg
)
for side in 16 24 32 48 64 128 256; do expected_files+=("share/icons/hicolor/${side}x${side}/apps/$id.png"); done

case $mode in
validate)
  desktop-file-validate "$dir/resources/desktop/$id.desktop"
  appstreamcli validate --no-net "$dir/resources/desktop/$id.metainfo.xml"
  grep -q '^Exec=tolvin %F$' "$dir/resources/desktop/$id.desktop" || fail "Exec does not pass the opened folder or clip"
  grep -q '^MimeType=.*video/x-msvideo' "$dir/resources/desktop/$id.desktop" || fail "no AVI MIME type"
  grep -q '^Name\[zh_TW\]=' "$dir/resources/desktop/$id.desktop" || fail "no Traditional Chinese name"
  thumbnailer="$dir/resources/desktop/$id.thumbnailer"
  grep -qx '\[Thumbnailer Entry\]' "$thumbnailer" || fail "the thumbnailer entry has no [Thumbnailer Entry] group"
  grep -qx 'Exec=tolvin-thumbnailer %i %o %s' "$thumbnailer" || fail "the thumbnailer entry does not pass input, output and size"
  grep -qx 'TryExec=tolvin-thumbnailer' "$thumbnailer" || fail "the thumbnailer entry does not try the program it runs"
  grep -q '^MimeType=.*video/x-msvideo;' "$thumbnailer" || fail "the thumbnailer entry lacks video/x-msvideo"
  # No address that nobody answers, in the AppStream file or the package.
  ! grep -rqE '\.(example|invalid|test)\b|example\.(com|org)' "$dir/resources/desktop" || fail "a placeholder address"
  # The latest release's notes tell what the program does now.
  notes=$(sed -n '/<release /,/<\/release>/p' "$dir/resources/desktop/$id.metainfo.xml" | sed '/<\/release>/q')
  for word in [Ee]xport [Rr]epair SHA-256; do
    grep -q "$word" <<<"$notes" || fail "the latest release notes leave out $word"
  done
  ;;
install)
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$dir" --prefix "$prefix" >/dev/null
  for f in "${expected_files[@]}"; do [ -s "$prefix/$f" ] || fail "missing $f"; done
  [ -x "$prefix/bin/tolvin" ] || fail "bin/tolvin is not executable"
  "$prefix/bin/tolvin" --version | grep -q '^TOLVIN ' || fail "the installed program does not answer --version"
  file "$prefix/share/icons/hicolor/48x48/apps/$id.png" | grep -q '48 x 48' || fail "the 48 px icon is not 48 x 48"
  # The thumbnailer entry's command, as a file manager runs it, on a clip.
  work=$(mktemp -d)
  trap 'rm -rf "$prefix" "$work"' EXIT
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=10:duration=1 -c:v mjpeg "$work/00000001.AVI"
  exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/$id.thumbnailer")
  command=${exec_line//%i/$work/00000001.AVI}
  command=${command//%o/$work/thumb.png}
  command=${command//%s/128}
  PATH="$prefix/bin:$PATH" $command || fail "the thumbnailer command failed: $command"
  file "$work/thumb.png" | grep -q 'PNG image data, 128 x 96' || fail "the thumbnailer wrote no 128 x 96 PNG: $(file "$work/thumb.png")"
  # The thumbnailer loads neither Qt nor FFmpeg (its start is what a file
  # manager waits for), and hands other codecs to the installed tolvin.
  ! ldd "$prefix/bin/tolvin-thumbnailer" | grep -qE 'libQt|libav' || fail "tolvin-thumbnailer loads Qt or FFmpeg"
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=10:duration=1 -c:v libx264 "$work/00000002.AVI"
  "$prefix/bin/tolvin-thumbnailer" "$work/00000002.AVI" "$work/h264.png" 128 || fail "the thumbnailer did not hand H.264 to tolvin"
  file "$work/h264.png" | grep -q 'PNG image data, 128 x 96' || fail "no 128 x 96 PNG of the H.264 clip: $(file "$work/h264.png")"
  # Nothing else: no libraries, headers or test programs.
  extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | grep -vxF -f <(printf '%s\n' "${expected_files[@]}") || true)
  [ -z "$extra" ] || fail "unexpected files installed: $extra"

  # Installed into a system prefix (staged as the package lays it out), the
  # program keeps its settings only in the per-user folder; a copy run from
  # its own folder keeps them beside itself.
  stage=$(mktemp -d)
  trap 'rm -rf "$prefix" "$stage"' EXIT
  DESTDIR="$stage" cmake --install "$dir" --prefix /usr >/dev/null
  mkdir -p "$stage/portable"
  cp "$stage/usr/bin/tolvin" "$stage/portable/tolvin"
  # Starts `program` with its own home, waits until `settings` appears (at
  # most 60 s), then ends it.
  start_until() {
    local program=$1 home=$2 settings=$3
    mkdir -p "$home"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen "$program" >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 600); do [ -s "$settings" ] && break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  }
  start_until "$stage/usr/bin/tolvin" "$stage/home1" "$stage/home1/.config/tolvin/TOLVIN.INI"
  [ -s "$stage/home1/.config/tolvin/TOLVIN.INI" ] || fail "the installed program wrote no per-user settings file"
  [ ! -e "$stage/usr/bin/TOLVIN.INI" ] || fail "the installed program wrote its settings file beside itself"
  start_until "$stage/portable/tolvin" "$stage/home2" "$stage/portable/TOLVIN.INI"
  [ -s "$stage/portable/TOLVIN.INI" ] || fail "a copy run from its own folder did not keep its settings file beside itself"
  ;;
package)
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  (cd "$dir" && cpack -G DEB -B "$out" >/dev/null)
  deb=$(ls "$out"/tolvin_*.deb)
  [ "$(dpkg-deb -f "$deb" Package)" = tolvin ] || fail "package name"
  dpkg-deb -f "$deb" Version | grep -qE '^[0-9]+\.[0-9]+\.[0-9]+' || fail "version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libqt6widgets6 libpulse0 libqt6svg6 libavcodec libavformat libswscale libssl3 libc6 libopencv-contrib libopencv-core opencv-data libjpeg62-turbo zlib1g; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in "${expected_files[@]}"; do grep -qx "./usr/$f" <<<"$contents" || fail "package lacks /usr/$f"; done
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
