#!/usr/bin/env python3
"""Makes the single-file page: index.html with its style sheet, scripts,
icon and pictures inside it, and the module (machine.js, machine.wasm) and
its data files (machine.data) as window.kestravoEmbedded, which main.js
hands to the module instead of fetching them. It opens from the disk, from
a mail or from any static host.

    make_single_page.py BUILD_WEB_DIR OUTPUT.html [PAGE_URL]

PAGE_URL, the address where the page is served (if it is), is what the
single file's links to a moment point at when it is opened from the disk.

A page from the disk may load no module files, so the page's ES modules
(main.js and those it imports) are joined into one classic script here:
each module's imports dropped and its exports made plain declarations, in
the order the browser runs them (a module after those it imports), all in
one function. That takes modules written as the page's are: imports of
named functions and constants from './NAME.js', no renaming, no default
export, no two modules declaring one name; anything else stops the build.
"""
import base64
import json
import pathlib
import re
import sys

IMPORT = re.compile(r"^import \{([^}]*)\} from '\./([\w.]+\.js)';\n", re.MULTILINE)
DYNAMIC_IMPORT = re.compile(r"\bimport\('\./([\w.]+\.js)'\)")
EXPORT = re.compile(r"^export (?=(?:async function|function|const|let|class) )", re.MULTILINE)
DECLARATION = re.compile(r"^(?:export )?(?:async function|function|const|let|class) (\w+)", re.MULTILINE)


def data_uri(path, kind):
    return f"data:{kind};base64,{base64.b64encode(path.read_bytes()).decode('ascii')}"


def script_text(text):
    # Inside <script>, "</script" (in any case) would end it early and "<!--"
    # would change how the rest is read; in the JavaScript strings where they
    # stand "<\/" and "<\!" mean the same.
    text = re.sub(r"</(script)", r"<\\/\1", text, flags=re.IGNORECASE)
    return text.replace("<!--", "<\\!--")


class Modules:
    """The page's modules from `entry` on, read from `folder`."""

    def __init__(self, folder, entry):
        self.folder = folder
        self.texts = {}    # name -> source
        self.order = []    # names, each after those it imports
        self.visit(entry, [])

    def fail(self, name, why):
        sys.exit(f"make_single_page.py: {name}: {why}")

    def visit(self, name, path):
        if name in self.texts or name in path:
            return  # done, or an import back along the path: ES modules allow it
        text = (self.folder / name).read_text(encoding="utf-8")
        if re.search(r"^export (default|\{|\*)", text, re.MULTILINE) or re.search(r"\bas\b", "".join(
                names for names, _ in IMPORT.findall(text))):
            self.fail(name, "a default export, an export list or a renamed import")
        if re.search(r"^import ", IMPORT.sub("", text), re.MULTILINE):
            self.fail(name, "an import other than { names } from './NAME.js'")
        for _, imported in IMPORT.findall(text):
            self.visit(imported, path + [name])
        for imported in DYNAMIC_IMPORT.findall(text):
            self.visit(imported, path + [name])
        self.texts[name] = text
        self.order.append(name)

    def exports(self, name):
        return [match.group(1) for match in DECLARATION.finditer(self.texts[name])
                if match.group(0).startswith("export ")]

    def script(self):
        declared = {}
        parts = []
        for name in self.order:
            text = self.texts[name]
            for match in DECLARATION.finditer(text):
                other = declared.setdefault(match.group(1), name)
                if other != name:
                    self.fail(name, f"declares {match.group(1)}, as {other} does")
            for names, imported in IMPORT.findall(text):
                missing = {n.strip() for n in names.split(",") if n.strip()} - set(self.exports(imported))
                if missing:
                    self.fail(name, f"imports {', '.join(sorted(missing))}, which {imported} does not export")
            text = IMPORT.sub("", text)
            text = DYNAMIC_IMPORT.sub(
                lambda match: f"Promise.resolve({{ {', '.join(self.exports(match.group(1)))} }})", text)
            parts.append(f"// --- {name}\n" + EXPORT.sub("", text))
        return "(() => {\n'use strict';\n" + "\n".join(parts) + "})();\n"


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
        '<script src="needs_server.js"></script>':
            "<script>\n" + script_text((web / "needs_server.js").read_text(encoding="utf-8")) + "</script>",
    }
    embedded = {
        "machine": (web / "machine.js").read_text(encoding="utf-8"),
        "wasm": base64.b64encode((web / "machine.wasm").read_bytes()).decode("ascii"),
        "data": base64.b64encode((web / "machine.data").read_bytes()).decode("ascii"),
        "pageUrl": page_url,
    }
    replacements['<script type="module" src="main.js"></script>'] = (
        "<script>window.kestravoEmbedded = " + script_text(json.dumps(embedded)) + ";</script>\n"
        "<script>\n" + script_text(Modules(web, "main.js").script()) + "</script>")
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
