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
  # A build folder configured from web/ itself (by emcmake, before the web
  # preset) is made anew: CMake keeps a folder to the source it began with.
  grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/web$' build/web-cmake/CMakeCache.txt &&
    rm -rf build/web-cmake
  web_build() {
    cmake --preset web && cmake --build --preset web -j "$(nproc)"
  }
  phase web-build "the web build (emscripten)" web_build
fi
[ "${KESTRAVO_WEB_BUILD_ONLY:-0}" = 1 ] && exit 0
echo "Serving build/web on http://127.0.0.1:${port}/ (Ctrl+C stops)"
# The types a browser insists on (WebAssembly streaming needs application/wasm);
# the text, the module and its data gzip-compressed for a browser that takes
# it (a third of the bytes); and "no-cache": the browser keeps what it fetched
# but asks again each time, so a rebuilt page is what it loads and an
# unchanged file costs a 304 (the service worker keeps the page's files
# from the browser's cache that way, docs/web.md).
exec python3 - "$port" build/web <<'PY'
import email.utils
import functools
import gzip
import http.server
import os
import sys

COMPRESSED = {".html", ".css", ".js", ".wasm", ".data", ".svg", ".webmanifest", ".json"}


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
        ".json": "application/json",
        "": "application/octet-stream",
    }
    gzipped = {}  # path -> (modification time, compressed bytes)

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def do_GET(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?")[0].endswith("/"):
                return super().do_GET()  # the redirect to the folder's address
            path = os.path.join(path, "index.html")
        accepts = "gzip" in self.headers.get("Accept-Encoding", "")
        if not (accepts and os.path.isfile(path) and os.path.splitext(path)[1] in COMPRESSED):
            return super().do_GET()
        modified = os.stat(path).st_mtime
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                if int(modified) <= email.utils.parsedate_to_datetime(since).timestamp():
                    self.send_response(304)
                    self.end_headers()
                    return
            except (TypeError, ValueError):
                pass
        kept = self.gzipped.get(path)
        if not kept or kept[0] != modified:
            with open(path, "rb") as file:
                kept = (modified, gzip.compress(file.read(), 6))
            self.gzipped[path] = kept
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(len(kept[1])))
        self.send_header("Last-Modified", self.date_time_string(modified))
        self.end_headers()
        self.wfile.write(kept[1])

    def log_message(self, format, *args):
        pass


port, directory = int(sys.argv[1]), sys.argv[2]
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", port), functools.partial(Handler, directory=directory))
server.serve_forever()
PY
