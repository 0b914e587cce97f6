#!/usr/bin/env bash
# The Debian packages as a user meets them: lintian finds no error in them
# (and each warning it gives is explained in docs/install.md), their
# binaries pass hardening-check; in a fresh
# Debian 12 root the main package installs with `apt-get install
# ./kestravo_*.deb` without SDL or FFmpeg, its programs run headless from
# any folder as a plain user, the window and video packages add their
# modules, and purging them all leaves the root as it was.
#   tests/packaging/package_test.sh BUILD_DIR
# The root is made once with debootstrap and kept in BUILD_DIR/debian-root/
# (with the packages apt fetched), so a second run takes a minute or so.
# Exits 77, with a line saying why, when it cannot run: not root, a tool
# missing, or Debian's mirror out of reach.
set -uo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the package test needs root (debootstrap, chroot and mount)"
for tool in cpack lintian debootstrap chroot mount; do
  command -v "$tool" >/dev/null || skip "no $tool (scripts/install-packages.sh tests installs it)"
done

work="$(mktemp -d)"
root="$work/root"
cleanup() {
  for mounted in "$root/var/cache/apt/archives" "$root/proc"; do
    mountpoint -q "$mounted" && umount "$mounted"
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
in_root() { chroot "$root" "$@"; }
as_user() { chroot --userspec=1000:1000 "$root" env HOME=/home/user "$@"; }

# --- the packages, and what lintian says of them ---
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAILED: cpack"; exit 1; }
lintian --fail-on error "$work"/packages/*.deb >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
for tag in $(sed -n 's/^W: [^ ]* \([a-z0-9-]*\).*/\1/p' "$work/lintian.log" | sort -u); do
  grep -qF "\`$tag\`" "$source_dir/docs/install.md" ||
    fail "lintian's warning $tag is not explained in docs/install.md"
done

# The packaged (stripped) binaries hardened, as installed_test.sh checks the
# unstripped ones (and with the same two checks left out, docs/install.md).
if command -v hardening-check >/dev/null; then
  mkdir -p "$work/unpacked"
  for package in "$work"/packages/*.deb; do dpkg-deb -x "$package" "$work/unpacked"; done
  for binary in "$work"/unpacked/usr/bin/* "$work"/unpacked/usr/lib/*/kestravo/*.so; do
    options=(--nocfprotection)
    [ "$(basename "$binary")" = libkestravo_video.so ] && options+=(--nofortify)
    hardening-check "${options[@]}" "$binary" >"$work/hardening.log" 2>&1 ||
      { fail "hardening-check ${options[*]} ${binary#"$work"/unpacked}"; cat "$work/hardening.log"; }
  done
fi

# --- a fresh Debian 12 root, made once ---
cache="$build/debian-root"
mkdir -p "$cache/archives"
if [ ! -f "$cache/bookworm.tar" ]; then
  rm -rf "$cache/make"
  debootstrap --variant=minbase bookworm "$cache/make" http://deb.debian.org/debian \
    >"$cache/debootstrap.log" 2>&1 ||
    skip "debootstrap cannot make a Debian 12 root (Debian's mirror out of reach? $cache/debootstrap.log)"
  tar -C "$cache/make" -cf "$cache/bookworm.tar.part" . && mv "$cache/bookworm.tar.part" "$cache/bookworm.tar"
  rm -rf "$cache/make"
fi
mkdir -p "$root" && tar -C "$root" -xf "$cache/bookworm.tar"
mount -t proc proc "$root/proc"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
export DEBIAN_FRONTEND=noninteractive LC_ALL=C
in_root apt-get update -qq >"$work/apt.log" 2>&1 ||
  skip "apt-get update fails in the Debian 12 root (no network?): $(tail -1 "$work/apt.log")"
in_root useradd -m -u 1000 user
mkdir -p "$root/packages" && cp "$work"/packages/*.deb "$root/packages/"
listing() {  # what the root holds, less apt's and dpkg's own, and run-time state
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./var/cache -o -path ./var/lib/apt \
    -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./tmp -o -path ./run -o -path ./packages \) -prune -o -print |
    sort)
}
listing >"$work/before"

# --- the main package alone: headless, from any folder, as a plain user ---
in_root sh -c 'cd /packages && apt-get install -y -q ./kestravo_*.deb' >"$work/apt.log" 2>&1 ||
  { fail "apt-get install ./kestravo_*.deb"; tail -20 "$work/apt.log"; }
for library in libsdl2-2.0-0 libavcodec59; do
  in_root dpkg -s "$library" >/dev/null 2>&1 && fail "the headless package brought $library"
done
"$build/demo/intro" --headless --frames 391 --shot 390:"$work/release.png" >/dev/null 2>&1
for folder in / /tmp /home/user; do
  status=0
  as_user sh -c "cd $folder && kestravo-intro --headless --frames 391 --shot 390:/tmp/logo.png" \
    >"$work/run.log" 2>&1 || status=$?
  [ "$status" -eq 124 ] || { fail "kestravo-intro from $folder: status $status"; cat "$work/run.log"; }
  cmp -s "$root/tmp/logo.png" "$work/release.png" || fail "kestravo-intro from $folder: another frame"
  rm -f "$root/tmp/logo.png"
done
status=0
as_user sh -c 'cd / && kestravo-infoview --headless --keys 300:+esc,302:-esc --dump /tmp/d.json' \
  >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ -s "$root/tmp/d.json" ] ||
  { fail "kestravo-infoview: status $status"; cat "$work/run.log"; }
status=0
as_user kestravo-testcard --headless --frames 2 >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { fail "kestravo-testcard: status $status"; cat "$work/run.log"; }
as_user kestravo-intro --headless --frames 2 --record /tmp/v.mp4 >"$work/run.log" 2>&1
grep -q "libkestravo_video.so cannot be loaded: it is not in /usr/lib/" "$work/run.log" ||
  { fail "without kestravo-video a video is not refused plainly"; cat "$work/run.log"; }
# (The root has no man-db: the page is where man looks.)
[ -s "$root/usr/share/man/man1/kestravo-intro.1.gz" ] || fail "no manual page of kestravo-intro"

# --- with the window and the video: their modules found and loaded ---
in_root sh -c 'cd /packages && apt-get install -y -q ./kestravo-window_*.deb ./kestravo-video_*.deb' \
  >"$work/apt.log" 2>&1 || { fail "apt-get install the window and video packages"; tail -20 "$work/apt.log"; }
version="$(as_user kestravo-intro --version)"
for module in libkestravo_window.so libkestravo_video.so; do
  grep -q "module: /usr/lib/.*/kestravo/$module" <<<"$version" || fail "--version: $module: $version"
done
status=0
as_user sh -c 'cd /tmp && kestravo-intro --headless --frames 30 --record v.mp4' >"$work/run.log" 2>&1 ||
  status=$?
[ "$status" -eq 124 ] && [ -s "$root/tmp/v.mp4" ] ||
  { fail "kestravo-intro --record v.mp4 installed: status $status"; cat "$work/run.log"; }

# --- removed: nothing of them left ---
in_root apt-get purge -y -q kestravo kestravo-window kestravo-video >"$work/apt.log" 2>&1 ||
  { fail "apt-get purge"; tail -20 "$work/apt.log"; }
in_root apt-get autoremove --purge -y -q >>"$work/apt.log" 2>&1
listing >"$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  fail "the purged packages left files: $(diff "$work/before" "$work/after" | grep '^[<>]' | head -20 | tr '\n' ' ')"
fi

if [ "$failures" -eq 0 ]; then echo "Debian packages: every check passed"; fi
exit $((failures > 0))
