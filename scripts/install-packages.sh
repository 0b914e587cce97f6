#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   scripts/install-packages.sh          what the build and the show need
#   scripts/install-packages.sh tests    that, and what the tests need
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libfreetype-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  fonts-dejavu-core console-data
)
if [ "${1:-}" = tests ]; then
  # clang's libFuzzer for the fuzz targets.
  packages+=(libgtest-dev googletest libbenchmark-dev clang-16 libclang-rt-16-dev)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
