#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping those already present.
# Sourced by scripts/run and scripts/test; safe to run again.
set -euo pipefail

TOLVIN_PACKAGES=(
  cmake g++ pkg-config make
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavfilter-dev libavutil-dev librubberband-dev
  libgl-dev libxkbcommon-dev
  libopencv-dev libopencv-contrib-dev opencv-data
  libssl-dev openssl
  libsqlite3-dev
  libjpeg62-turbo-dev zlib1g-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  ffmpeg ffmpegthumbnailer xvfb xauth x11-utils imagemagick openbox xdotool
  libimage-exiftool-perl
  pulseaudio pulseaudio-utils libpulse-dev
  mpv
  desktop-file-utils appstream dpkg-dev file
  tumbler dbus-daemon dbus-bin libglib2.0-bin
  fonts-liberation fonts-arphic-uming fonts-noto-cjk qt6-translations-l10n
)

tolvin_missing_packages() {
  local p missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

# Waits for another apt/dpkg run to release the package lock instead of failing.
tolvin_apt() {
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

tolvin_install_deps() {
  local missing
  missing=$(tolvin_missing_packages "${TOLVIN_PACKAGES[@]}" "$@")
  if [ -n "$missing" ]; then
    echo "Installing: $missing"
    tolvin_apt update
    # shellcheck disable=SC2086
    tolvin_apt install -y --no-install-recommends $missing
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  tolvin_install_deps "$@"
fi
