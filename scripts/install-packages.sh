#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   scripts/install-packages.sh          what the build and the show need
#   scripts/install-packages.sh web      that, and what the web build needs
#   scripts/install-packages.sh tests    all that, and what the tests need
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libfreetype-dev libboost-context-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  fonts-dejavu-core console-data
  # The programs for a real PC (realmode/): clang, its linker and tools, the
  # 32-bit C++ headers, and mtools for the floppy image.
  clang-16 lld-16 llvm-16 g++-multilib mtools
)
# The web build: Debian's emscripten, and python3 to serve the page.
if [ "${1:-}" = web ] || [ "${1:-}" = tests ]; then
  packages+=(emscripten python3)
fi
if [ "${1:-}" = tests ]; then
  # GoogleTest and Google Benchmark; clang's libFuzzer for the fuzz targets;
  # Chromium and Node.js with npm for the browser tests' client (a Node.js
  # from elsewhere may bring its own npm).
  packages+=(libgtest-dev googletest libbenchmark-dev clang-16 libclang-rt-16-dev clang-format
             chromium nodejs)
  command -v npm >/dev/null || packages+=(npm)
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
