#!/usr/bin/env bash
# Builds the show for the web browser and serves it on this machine only:
#   scripts/run-web.sh          http://127.0.0.1:8000/
#   scripts/run-web.sh 8080     http://127.0.0.1:8080/
# The native build comes first: it makes the data files and the character
# ROM with the host's tools. Then emscripten builds build/web/.
# KESTRAVO_WEB_NO_BUILD=1 serves what is there without building.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
if [ "${KESTRAVO_WEB_NO_BUILD:-0}" != 1 ]; then
  scripts/install-packages.sh web
  scripts/build.sh
  emcmake cmake -S web -B build/web-cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/web-cmake -j "$(nproc)"
fi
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
