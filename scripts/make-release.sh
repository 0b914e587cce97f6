#!/usr/bin/env bash
# Writes a release's files into build/dist/:
#   kestravo_VERSION_ARCH.deb, kestravo-window_..., kestravo-video_...   the Debian packages
#   kestravo-VERSION.tar.gz      the source of the commit checked out (git archive)
#   kestravo.html                the page in one file (the web build)
#   KESTRAVO.IMG                 the DOS floppy image, when a DOS build made one
#   SHA256SUMS                   the checksums of all of them
# One line per phase, the tools' output in build/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
version="$(sed -n 's/^project(kestravo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
dist=build/dist

scripts/install-packages.sh web
scripts/build.sh
rm -rf "$dist" && mkdir -p "$dist"

packages() {
  cpack --config build/release/CPackConfig.cmake -B build/release/packages &&
    mv build/release/packages/*.deb "$dist/"
}
phase packages "the Debian packages (cpack)" packages

tarball() {
  git archive --format=tar.gz --prefix="kestravo-$version/" -o "$dist/kestravo-$version.tar.gz" HEAD
}
phase source "the source tarball of commit $(git rev-parse --short HEAD)" tarball
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "  (the work tree has changes that are not committed: the tarball holds the commit without them)"
fi

KESTRAVO_WEB_BUILD_ONLY=1 scripts/run-web.sh
cp build/web/kestravo.html "$dist/"

# The floppy image of the newest DOS build, if there is one.
image="$(ls -t build/*/dos/KESTRAVO.IMG 2>/dev/null | head -1 || true)"
if [ -n "$image" ]; then
  cp "$image" "$dist/KESTRAVO.IMG"
  echo "the DOS floppy image: $image"
else
  echo "no DOS floppy image (build/*/dos/KESTRAVO.IMG): left out"
fi

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "build/dist/: $(cd "$dist" && ls | tr '\n' ' ')"
