#!/usr/bin/env bash
# Configures and builds the release preset: every target, or those named
# (scripts/build.sh intro infoview).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build --preset release -j "$(nproc)" "${targets[@]}"
