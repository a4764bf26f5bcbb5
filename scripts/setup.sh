#!/usr/bin/env bash
# Installs the Debian packages the build needs, and any named on its command line, only those
# that are missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  liblua5.1-0-dev libtinyxml2-dev libcurl4-openssl-dev libglu1-mesa-dev libenet-dev libpng-dev
  libcpp-httplib-dev libsqlite3-dev libssl-dev libsodium-dev chromium curl
  libgtest-dev libgmock-dev libbenchmark-dev
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
