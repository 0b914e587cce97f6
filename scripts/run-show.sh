#!/usr/bin/env bash
# Builds everything and runs a program of the release folder in a window:
#   scripts/run-show.sh            the intro
#   scripts/run-show.sh infoview   the info viewer
# Further arguments go to the runner (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
program="${1:-intro}"
[ $# -gt 0 ] && shift
cd build/release/demo
exec "./$program" "$@"
