#!/usr/bin/env bash
# Builds the web build and runs the browser tests: the page served by
# scripts/run-web.sh, Debian's chromium headless driven by tests/browser/
# (node --test, a file after another). Prints each test's name and result,
# as node's own reporter does, and "N passed, N failed"; exits non-zero on
# a failure.
#   scripts/run-browser-tests.sh
#   KESTRAVO_BROWSER_TESTS=REGEX scripts/run-browser-tests.sh   the tests whose names match
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
# Whatever stops the tests before they run still ends with their closing line.
not_run() { echo "the browser tests did not run: $1"; echo "0 passed, 1 failed"; exit 1; }
scripts/install-packages.sh tests || not_run "the packages are missing"
npm_ci() { (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error); }
phase npm "the browser tests' client (npm ci)" npm_ci || not_run "npm ci failed"
# The native programs the page's frames are compared with, the native
# scaler its pictures are compared with, and the page.
scripts/build.sh intro infoview testcard || not_run "the native build failed"
native_scale() {
  mkdir -p build/browser-tests &&
    "${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -I. -Iplatform tests/browser/native_scale.cpp \
      host/output/sharp_scale.cpp -o build/browser-tests/native_scale
}
phase native-scale "the native scaler for the tests" native_scale || not_run "the native scaler failed to build"
KESTRAVO_WEB_BUILD_ONLY=1 scripts/run-web.sh || not_run "the web build failed"

# A free port on this machine for the page.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
log="$(mktemp)"
KESTRAVO_WEB_NO_BUILD=1 scripts/run-web.sh "$port" >"$log" 2>&1 &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$log"
}
trap stop_server EXIT

# Wait for the page (or for the server's end).
page_answers() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=5)' \
    "http://127.0.0.1:${port}/index.html" 2>/dev/null
}
until page_answers; do
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$log"
    echo "the page's server failed"
    echo "0 passed, 1 failed"
    exit 1
  fi
  sleep 1
done
only=()
[ -n "${KESTRAVO_BROWSER_TESTS:-}" ] && only=(--test-name-pattern="$KESTRAVO_BROWSER_TESTS")
KESTRAVO_BASE_URL="http://127.0.0.1:${port}/" KESTRAVO_DEMO_DIR=build/release/demo KESTRAVO_WEB_DIR=build/web \
  KESTRAVO_NATIVE_SCALE=build/browser-tests/native_scale \
  node --test --test-concurrency=1 "${only[@]}" \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=./tests/browser/closing_line.mjs --test-reporter-destination=stdout \
  tests/browser/*.test.js
