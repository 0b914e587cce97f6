#!/usr/bin/env bash
# Builds everything and runs every test: CTest, every fuzz target for 10 s
# and the browser tests. One line per phase, the tools' output in
# build/logs/; each test phase ends with its closing line ("N passed, N
# failed", CTest's own), and a failed one with its log. Every test phase
# runs even when one before it failed; the status says whether any did.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
scripts/install-packages.sh tests
scripts/build.sh
failed=0
phase ctest "the tests (CTest)" ctest --preset release -j "$(nproc)" || failed=1
grep -E '^[0-9]+% tests passed' "$(phase_log ctest)" || echo "ctest: 0 passed, 1 failed"
# Why a test was skipped (not root, no network for the package test's root).
grep -h '^SKIPPED: ' build/release/Testing/Temporary/LastTest.log 2>/dev/null | sed 's/^/  /' || true
# Every fuzz target for a short while: a crash on any of them fails the run.
scripts/run-fuzz.sh 10 || failed=1
# The web build in a real browser: the same frames as natively, keys, sound, files.
scripts/run-browser-tests.sh || failed=1
exit "$failed"
