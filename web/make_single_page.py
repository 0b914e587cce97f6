#!/usr/bin/env python3
"""Makes the single-file page: index.html with its style sheet, script,
icon and pictures inside it, and the module (machine.js, machine.wasm) and
its data files (machine.data) as window.kestravoEmbedded, which page.js
hands to the module instead of fetching them. It opens from the disk, from
a mail or from any static host.

    make_single_page.py BUILD_WEB_DIR OUTPUT.html [PAGE_URL]

PAGE_URL, the address where the page is served (if it is), is what the
single file's links to a moment point at when it is opened from the disk.
"""
import base64
import json
import pathlib
import re
import sys


def data_uri(path, kind):
    return f"data:{kind};base64,{base64.b64encode(path.read_bytes()).decode('ascii')}"


def script_text(text):
    # Inside <script>, "</script" (in any case) would end it early and "<!--"
    # would change how the rest is read; in the JavaScript strings where they
    # stand "<\/" and "<\!" mean the same.
    text = re.sub(r"</(script)", r"<\\/\1", text, flags=re.IGNORECASE)
    return text.replace("<!--", "<\\!--")


def main():
    web, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    page_url = sys.argv[3] if len(sys.argv) > 3 else ""
    page = (web / "index.html").read_text(encoding="utf-8")
    replacements = {
        '<link rel="stylesheet" href="style.css">':
            "<style>\n" + (web / "style.css").read_text(encoding="utf-8") + "</style>",
        '<link rel="icon" href="favicon.svg" type="image/svg+xml">':
            f'<link rel="icon" href="{data_uri(web / "favicon.svg", "image/svg+xml")}">',
        # No service worker and no installing from a file: nothing to fetch.
        '<link rel="manifest" href="app.webmanifest">': "",
    }
    embedded = {
        "machine": (web / "machine.js").read_text(encoding="utf-8"),
        "wasm": base64.b64encode((web / "machine.wasm").read_bytes()).decode("ascii"),
        "data": base64.b64encode((web / "machine.data").read_bytes()).decode("ascii"),
        "pageUrl": page_url,
    }
    replacements['<script src="page.js"></script>'] = (
        "<script>window.kestravoEmbedded = " + script_text(json.dumps(embedded)) + ";</script>\n"
        "<script>\n" + script_text((web / "page.js").read_text(encoding="utf-8")) + "</script>")
    for old, new in replacements.items():
        if old not in page:
            sys.exit(f"make_single_page.py: index.html no longer has {old}")
        page = page.replace(old, new)
    # The pictures load when shown (data-src): their data goes there.
    for picture in sorted(set(re.findall(r'data-src="(images/[^"]+\.png)"', page))):
        page = page.replace(f'data-src="{picture}"',
                            f'data-src="{data_uri(web / picture, "image/png")}"')
    temporary = output.with_suffix(".part")
    temporary.write_text(page, encoding="utf-8")
    temporary.replace(output)


if __name__ == "__main__":
    main()
