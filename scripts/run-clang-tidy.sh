#!/usr/bin/env bash
# clang-tidy (clang-tidy-16) over every C++ file of the native build, with the
# checks and the naming rules of the .clang-tidy files (the top folder's, the
# programs' in display/ and beside it, the tests'). Any finding fails the run.
#   scripts/run-clang-tidy.sh              every file
#   scripts/run-clang-tidy.sh host/run     the files under the folders named
# It reads build/release/compile_commands.json (configured first if missing);
# the files the build generates are left out. One line, clang-tidy's output
# in build/logs/clang-tidy.log, shown when it finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
if ! command -v run-clang-tidy-16 >/dev/null; then
  echo "clang-tidy-16 is missing: install it (Debian: apt-get install clang-tidy-16)"
  exit 1
fi
[ -f build/release/compile_commands.json ] || phase configure "configuring the release build" cmake --preset release
# Some of the build's sources are generated (the character ROM, the data
# files' tables): those named in the database from build/ are not ours to check.
folders=(platform display intro infoview testcard host formats tools assets bench tests realmode packaging)
[ $# -gt 0 ] && folders=("${@%/}")
pattern="^$(pwd)/($(IFS='|'; echo "${folders[*]}"))/"
tidy() {
  # The build's -Wconversion is GCC's, which leaves out clang's sign
  # conversions; and the build names a few warnings only GCC knows.
  run-clang-tidy-16 -p build/release -j "$(nproc)" -quiet -use-color=0 \
    -extra-arg=-Wno-sign-conversion -extra-arg=-Wno-unknown-warning-option "$pattern" &&
    ! grep -qE '(warning|error): ' "$(phase_log clang-tidy)"
}
phase clang-tidy "clang-tidy over ${folders[*]}" tidy
