#!/usr/bin/env bash
# Builds what the show needs and runs a program of the release folder in a window:
#   scripts/run-show.sh                   the intro
#   scripts/run-show.sh infoview          the info viewer (or testcard)
#   scripts/run-show.sh --frames 2000     runner options, with or without a program first
# See `scripts/run-show.sh --help` for the runner's options. Each step says
# what it does in a line; the tools' output is in build/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
# A word that is neither a program nor an option is a mistyped program:
# said before anything is built, rather than running the intro.
program=intro
case "${1:-}" in
  intro|infoview|testcard) program="$1"; shift ;;
  ""|-*) ;;
  *) echo "run-show.sh: no program '$1': the programs are intro, infoview and testcard" \
       "(runner options may follow, or come alone)" >&2
     exit 2 ;;
esac
scripts/install-packages.sh
scripts/build.sh intro infoview testcard demo_assets
cd build/release/demo
exec "./$program" "$@"
