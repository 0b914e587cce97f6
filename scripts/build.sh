#!/usr/bin/env bash
# Configures and builds the release preset: every target, or those named
# (scripts/build.sh intro infoview). One line; CMake's and the compiler's
# output in build/logs/build.log, shown when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
targets=()
for target in "$@"; do targets+=(--target "$target"); done
what="everything"
[ $# -gt 0 ] && what="$*"
build() {
  cmake --preset release &&
    cmake --build --preset release -j "$(nproc)" "${targets[@]}"
}
phase build "building $what" build
