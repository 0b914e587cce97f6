#!/usr/bin/env bash
# Builds the show for the web browser and serves it on this machine only:
#   scripts/run-web.sh          http://127.0.0.1:8000/
#   scripts/run-web.sh 8080     http://127.0.0.1:8080/
# Only what the page needs is built: of the native build the two host tools
# (the character ROM's maker and the data files' generator) and the data
# files, then the page's module with emscripten into build/web/, with
# build/web/kestravo.html, the page in one file that opens from the disk.
# KESTRAVO_WEB_NO_BUILD=1 serves what is there without building;
# KESTRAVO_WEB_BUILD_ONLY=1 builds and serves nothing. A line per phase,
# the tools' output in build/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
port="${1:-8000}"
if [ "${KESTRAVO_WEB_NO_BUILD:-0}" != 1 ]; then
  scripts/install-packages.sh web
  scripts/build.sh make_character_rom demo_assets
  web_build() {
    emcmake cmake -S web -B build/web-cmake -DCMAKE_BUILD_TYPE=Release &&
      cmake --build build/web-cmake -j "$(nproc)"
  }
  phase web-build "the web build (emscripten)" web_build
fi
[ "${KESTRAVO_WEB_BUILD_ONLY:-0}" = 1 ] && exit 0
echo "Serving build/web on http://127.0.0.1:${port}/ (Ctrl+C stops)"
# The types a browser insists on (WebAssembly streaming needs application/wasm),
# and no caching, so that a rebuilt page is what the browser loads.
exec python3 - "$port" build/web <<'PY'
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        ".html": "text/html; charset=utf-8",
        ".css": "text/css; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".wasm": "application/wasm",
        ".data": "application/octet-stream",
        ".svg": "image/svg+xml",
        ".png": "image/png",
        ".webmanifest": "application/manifest+json",
        "": "application/octet-stream",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


port, directory = int(sys.argv[1]), sys.argv[2]
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", port), functools.partial(Handler, directory=directory))
server.serve_forever()
PY
