#!/usr/bin/env bash
# Runs the real-mode programs in DOSBox (Debian's dosbox 0.74, machine=vgaonly,
# under its own Xvfb) and compares what it shows and plays with our PC:
#   scripts/run-dosbox-tests.sh [DOS_DIR [DEMO_DIR]]
# DOS_DIR holds INTRO.EXE, INFOVIEW.EXE, TESTCARD.EXE, the data files and
# KESTRAVO.IMG (default build/release/dos); DEMO_DIR our runners (default
# build/release/demo). TABLES.EXE and its native twin come from the release
# build. The captures (DOSBox's screenshots, videos
# and WAVs, our frames and WAVs) and results.md go to build/dosbox-tests/.
# Ends with "N passed, N failed"; the status is 1 when a check failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh tests
dos_dir=$(realpath -m "${1:-build/release/dos}")
demo_dir=$(realpath -m "${2:-build/release/demo}")
out_dir=$(realpath -m build/dosbox-tests)

# Our runners, the real-mode programs and the tables' native printer.
scripts/build.sh >/dev/null
tables_exe=build/release/real-mode/TABLES.EXE
tables=build/release/realmode/cylinder_tables

for file in INTRO.EXE INFOVIEW.EXE TESTCARD.EXE; do
  if [ ! -f "$dos_dir/$file" ]; then
    echo "No $file in $dos_dir: build the real-mode programs first (scripts/build.sh)" >&2
    exit 1
  fi
done
rm -rf "$out_dir"
mkdir -p "$out_dir"
# Debian's Python: the packages above (python3-numpy, python3-pil) are its own.
exec /usr/bin/python3 tests/dosbox/run_checks.py --dos "$dos_dir" --demo "$demo_dir" \
  --tables-exe "$(realpath -m "$tables_exe")" --tables "$(realpath -m "$tables")" --out "$out_dir"
