#!/usr/bin/env bash
# The installed layout as a user meets it: `cmake --install` into a fresh
# prefix lays out bin/, share/ and lib/; the programs run from any folder
# with their own data and modules; a copied program says plainly what is
# missing and never loads a module from the build; a linked one finds its
# release folder; the manual pages and completions list exactly the options
# of --help; the desktop files validate; every binary is hardened.
#   tests/packaging/installed_test.sh BUILD_DIR [--hardened]
# (--hardened: the build has the hardening flags, which hardening-check checks.)
set -uo pipefail
build="$(cd "$1" && pwd)"
hardened="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() {  # check WHAT COMMAND...: runs COMMAND, fails with WHAT when it fails
  local what="$1"; shift
  "$@" >"$work/out" 2>&1 || { fail "$what"; sed 's/^/    /' "$work/out"; }
}
ends_by_frames() {  # ends_by_frames WHAT COMMAND...: a run that --frames ends (status 124)
  local what="$1" status=0; shift
  "$@" >"$work/out" 2>&1 || status=$?
  [ "$status" -eq 124 ] || { fail "$what: status $status"; sed 's/^/    /' "$work/out"; }
}
contains() { grep -qF -- "$2" <<<"$1"; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAILED: cmake --install"; exit 1; }
arch_dir="$(cd "$prefix/lib" && echo */kestravo)"

# --- the layout ---
for program in intro infoview testcard; do
  [ -x "$prefix/bin/kestravo-$program" ] || fail "bin/kestravo-$program missing"
  [ -e "$prefix/bin/$program" ] && fail "bin/$program: a name that is not ours on PATH"
  [ -s "$prefix/share/man/man1/kestravo-$program.1.gz" ] || fail "manual page of kestravo-$program"
  [ -s "$prefix/share/bash-completion/completions/kestravo-$program" ] ||
    fail "completion of kestravo-$program"
done
for file in STANDARD.PAL KESTLOGO.SPR HOLLOW.MCF DEMO.TXT KESTRAVO.NFO RADIO2.VOC CT-VOICE.DRV; do
  cmp -s "$prefix/share/kestravo/$file" "$build/demo/$file" || fail "share/kestravo/$file"
done
modules=()
for module in libkestravo_window.so libkestravo_video.so; do
  [ -e "$build/demo/$module" ] || continue
  [ -f "$prefix/lib/$arch_dir/$module" ] || fail "lib/$arch_dir/$module missing"
  modules+=("$prefix/lib/$arch_dir/$module")
done

# --- installed: run from elsewhere, with the prefix's data and modules ---
mkdir -p "$work/elsewhere" && cd "$work/elsewhere"
"$build/demo/intro" --headless --frames 391 --shot 390:"$work/release.png" >/dev/null 2>&1
"$prefix/bin/kestravo-intro" --no-config --headless --frames 391 --shot 390:"$work/installed.png" \
  >"$work/out" 2>&1
status=$?
[ "$status" -eq 124 ] || { fail "installed intro from another folder: status $status"; cat "$work/out"; }
cmp -s "$work/release.png" "$work/installed.png" || fail "installed intro: not the release folder's frame"
version="$("$prefix/bin/kestravo-intro" --version)"
for module in "${modules[@]}"; do
  contains "$version" "module: $module" || fail "--version does not name $module: $version"
done
if [ -e "$build/demo/libkestravo_video.so" ]; then
  ends_by_frames "installed infoview: a 4:3 shot with the prefix's video module" \
    "$prefix/bin/kestravo-infoview" --no-config --headless --frames 3 --aspect --shot 1:"$work/a.png"
fi
help="$("$prefix/bin/kestravo-testcard" --help)"
contains "$help" "Usage: kestravo-testcard [options]" || fail "--help names the command it was run by"

# --- a copy alone: it says what is missing, and loads nothing of the build ---
mkdir -p "$work/copy" && cp "$build/demo/intro" "$work/copy/intro"
"$work/copy/intro" --no-config --headless --frames 200 >"$work/out" 2>&1
contains "$(cat "$work/out")" "run-time error 2: file not found" ||
  { fail "a copied intro does not say that its files are missing"; cat "$work/out"; }
contains "$(cat "$work/out")" "$work/copy" || fail "the copy's message does not name its folder"
if [ -e "$build/demo/libkestravo_video.so" ]; then
  "$work/copy/intro" --no-config --headless --frames 3 --aspect --data "$build/demo" \
    --shot 1:"$work/b.png" >"$work/out" 2>&1
  contains "$(cat "$work/out")" "libkestravo_video.so cannot be loaded: it is not in $work/copy" ||
    { fail "a copied intro loaded a module from elsewhere"; cat "$work/out"; }
fi
# No binary names the release folder, where a library could be planted for
# it to load (debug information may name the build folder itself).
for binary in "$build/demo/intro" "$build/demo/infoview" "$build/demo/testcard" "${modules[@]}"; do
  grep -qaF "$build/demo" "$binary" && fail "$binary names the release folder $build/demo"
done

# --- a link to the release folder's program finds its data and modules ---
mkdir -p "$work/links" && ln -s "$build/demo/testcard" "$work/links/testcard"
ends_by_frames "a linked testcard run from another folder" \
  "$work/links/testcard" --no-config --headless --frames 3 --shot 1:"$work/c.png"

# --- the manual page and the completion: the options of --help, no more, no fewer ---
help_options="$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help" | sort)"
man_options="$(zcat "$prefix/share/man/man1/kestravo-testcard.1.gz" |
  sed -n '/^\.TP/{n;s/^\.B \(\\-\\-[a-z\\-]*\).*/\1/p}' | sed 's/\\-/-/g' | sort)"
completion="$prefix/share/bash-completion/completions/kestravo-testcard"
completion_options="$(sed -n "s/.*compgen -W '\(--[^']*\)'.*/\1/p" "$completion" | tr ' ' '\n' | sort)"
[ -n "$help_options" ] || fail "no options in --help"
[ "$help_options" = "$man_options" ] ||
  fail "the manual page and --help disagree: $(diff <(echo "$help_options") <(echo "$man_options") | grep '^[<>]' | tr '\n' ' ')"
[ "$help_options" = "$completion_options" ] ||
  fail "the completion and --help disagree: $(diff <(echo "$help_options") <(echo "$completion_options") | grep '^[<>]' | tr '\n' ' ')"
check "the completion is valid bash" bash -n "$completion"
check "the completion completes an option" bash -c "source '$completion';
  COMP_WORDS=(kestravo-testcard --mach); COMP_CWORD=1; _kestravo_testcard; [ \"\${COMPREPLY[*]}\" = --machine ]"
check "the manual page formats without warnings" bash -c \
  "zcat '$prefix/share/man/man1/kestravo-testcard.1.gz' | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z 2>&1 | (! grep .)"

# --- desktop entries, metainfo, icons ---
if [ -e "$build/demo/libkestravo_window.so" ]; then
  for program in intro infoview testcard; do
    check "desktop entry of $program" desktop-file-validate "$prefix/share/applications/org.kestravo.$program.desktop"
    check "metainfo of $program" appstreamcli validate --no-net --pedantic \
      "$prefix/share/metainfo/org.kestravo.$program.metainfo.xml"
  done
  for size in 16 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/kestravo.png"
    file "$icon" | grep -q "$size x $size, 8-bit/color RGBA" || fail "icon $icon: $(file -b "$icon")"
  done
fi

# --- hardened: Debian 12's defaults (its C start files carry no control-flow
# marks, so no program of that system has them; the video module's copies
# all go to FFmpeg's buffers, of sizes no compiler knows) ---
for binary in "$prefix"/bin/kestravo-* "${modules[@]}"; do
  [ "$hardened" = --hardened ] || break
  options=(--nocfprotection)
  [ "$(basename "$binary")" = libkestravo_video.so ] && options+=(--nofortify)
  check "hardening-check ${options[*]} $binary" hardening-check "${options[@]}" "$binary"
done

if [ "$failures" -eq 0 ]; then echo "installed layout: every check passed"; fi
exit $((failures > 0))
