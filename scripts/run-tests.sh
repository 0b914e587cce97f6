#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh tests
scripts/build.sh
ctest --preset release -j "$(nproc)"
# Every fuzz target for a short while: a crash on any of them fails the run.
scripts/run-fuzz.sh 10
# The web build in a real browser: the same frames as natively, keys, sound, files.
scripts/run-browser-tests.sh
