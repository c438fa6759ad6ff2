#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test.
# Sourced by ./run and ./test; installs only what is missing.
set -euo pipefail

STATION_PACKAGES=(
  g++ cmake ninja-build pkg-config lld
  qt6-base-dev libgl-dev qt6-qpa-plugins
  zlib1g-dev libjpeg62-turbo-dev libcurl4-openssl-dev
)
STATION_TEST_PACKAGES=(
  libgtest-dev libgmock-dev python3 python3-aiosmtpd
  clang libclang-rt-14-dev
  libmodbus-dev socat
  xvfb openbox xdotool x11-utils
)

station_install() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
