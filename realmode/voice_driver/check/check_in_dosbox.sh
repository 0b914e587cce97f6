#!/usr/bin/env bash
# Plays RADIO2.VOC through CT-VOICE.DRV in DOSBox with VTEST.COM and records
# DOSBox's sound output (ctrl+F6) as a WAV.
#
#   check_in_dosbox.sh DEMO_DIR WORK_DIR [SBTYPE]
#
# DEMO_DIR holds CT-VOICE.DRV and RADIO2.VOC (build/release/demo); WORK_DIR
# gets the DOS drive (VTEST.COM, the two files, OUT1.TXT and OUT2.TXT: the
# program's output in two runs) and captures/ with the WAV. Needs clang-16,
# lld-16, dosbox, Xvfb, xdotool and sox. SBTYPE is DOSBox's card (sb16 by
# default; none for a PC without one).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
demo="$(cd "$1" && pwd)"
work="$(mkdir -p "$2" && cd "$2" && pwd)"
sbtype="${3:-sb16}"
drive="$work/drive"
rm -rf "$drive" "$work/captures"
mkdir -p "$drive" "$work/captures"

clang-16 --target=i386-unknown-none-elf -m16 -c "$here/vtest.S" -o "$work/vtest.o"
ld.lld-16 -m elf_i386 -N -Ttext=0x100 -e _start "$work/vtest.o" -o "$work/vtest.elf"
llvm-objcopy-16 -O binary "$work/vtest.elf" "$drive/VTEST.COM"
cp "$demo/CT-VOICE.DRV" "$demo/RADIO2.VOC" "$drive/"

# The runs wait at each pause for a key, so the capture frames them.
cat > "$work/dosbox.conf" <<CONF
[sdl]
usescancodes=false
[dosbox]
captures=$work/captures
[cpu]
cycles=max
[sblaster]
sbtype=$sbtype
[autoexec]
mount c "$drive"
c:
pause
VTEST.COM > OUT1.TXT
VTEST.COM > OUT2.TXT
pause
exit
CONF

# A display of our own, on a number the server picks free.
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
DISPLAY="$display" SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 &
dosbox=$!
trap 'kill "$dosbox" "$xvfb" 2>/dev/null || true' EXIT
# DOSBox may make its window again as it starts: look for it each time.
key() {
  for _ in $(seq 50); do
    window="$(DISPLAY="$display" xdotool search --name DOSBox 2>/dev/null | tail -1 || true)"
    if [ -n "$window" ] && DISPLAY="$display" xdotool key --window "$window" "$@" 2>/dev/null; then
      sleep 0.5
      return
    fi
    sleep 0.2
  done
  echo "no DOSBox window for $*" >&2
  return 1
}
sleep 2
key ctrl+F6 || exit 1  # capture on
key Return || exit 1   # past the first pause: two runs of about 11 s each
sleep 25
key ctrl+F6 || exit 1  # capture off
# Past the second pause; DOSBox may be gone before xdotool is done.
key Return || kill "$dosbox" 2>/dev/null || true
wait "$dosbox" || true
cat "$drive/OUT1.TXT" "$drive/OUT2.TXT"
for wav in "$work"/captures/*.wav; do
  echo "$wav"
  sox "$wav" -n stat 2>&1 | grep -E '^(Length|Maximum amplitude|Minimum amplitude|RMS +amplitude)'
done
