#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   scripts/install-packages.sh          what the build and the show need
#   scripts/install-packages.sh web      that, and what the web build needs
#   scripts/install-packages.sh tests    all that, and what the tests need
# Prints one line ("installing 14 packages ... done"), apt's and dpkg's own
# output in build/logs/install-packages.log; waits for another apt that holds
# apt's lock, saying so; without root and without sudo it names the command
# to run as root.
set -euo pipefail
source "$(dirname "$0")/phases.sh"

packages=(
  build-essential cmake pkg-config
  # GoogleTest: the build has the tests unless configured with -DBUILD_TESTING=OFF.
  libgtest-dev
  libsdl2-dev libpng-dev libdeflate-dev zlib1g-dev libfreetype-dev libboost-context-dev
  nlohmann-json3-dev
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
  packages+=(googletest libbenchmark-dev clang-16 libclang-rt-16-dev clang-format clang-tidy-16
             chromium nodejs)
  # The DOSBox tests (scripts/run-dosbox-tests.sh): DOSBox under Xvfb driven by
  # xdotool, the floppy image by mtools, its videos decoded by ffmpeg, the
  # comparison in Debian's Python with NumPy and Pillow.
  packages+=(dosbox xvfb xdotool mtools ffmpeg python3 python3-numpy python3-pil)
  # The packages' tests (tests/packaging/): cpack's dpkg-shlibdeps, lintian,
  # debootstrap, hardening-check (devscripts), the desktop files' and
  # AppStream's validators, groff and file.
  packages+=(dpkg-dev lintian debootstrap devscripts desktop-file-utils appstream groff-base file)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "${#missing[@]} packages are missing (${missing[*]}), and installing them needs root."
    echo "Run as root:  apt-get update && apt-get install -y ${missing[*]}"
    exit 1
  fi
  sudo=(sudo)
  # Asked here, on the terminal, rather than inside the logged phase.
  sudo -v || { echo "sudo refused; run as root:  apt-get install -y ${missing[*]}"; exit 1; }
fi

# apt-get, again while another apt or dpkg holds apt's lock (saying so once).
apt_waiting_for_lock() {
  local log waited=0 status holder
  log="$(mktemp)"
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "$@" >"$log" 2>&1 || status=$?
    cat "$log"
    if [ "$status" -ne 0 ] && grep -q "Could not get lock\|Unable to lock" "$log"; then
      if [ "$waited" -eq 0 ]; then
        holder="$(grep -o 'held by process [0-9]* ([^)]*)' "$log" | head -1)"
        printf "(waiting for apt's lock%s) " "${holder:+, $holder}" >&3
        waited=1
      fi
      sleep 3
      continue
    fi
    rm -f "$log"
    return "$status"
  done
}
install_missing() {
  apt_waiting_for_lock update &&
    apt_waiting_for_lock install -y "${missing[@]}"
}
# The lock's note reaches the phase's line (descriptor 3) while apt's own
# lines go to the log.
exec 3>&1
phase install-packages "installing ${#missing[@]} packages (${missing[*]})" install_missing || {
  status=$?
  echo "Installing failed; to try by hand as root:  apt-get install -y ${missing[*]}"
  exit "$status"
}
