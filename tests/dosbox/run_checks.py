#!/usr/bin/env python3
"""Runs the real-mode programs in DOSBox and compares them with our PC.

    run_checks.py --dos DIR --demo DIR --tables-exe FILE --tables PROGRAM --out DIR

DIR given to --dos holds INTRO.EXE, INFOVIEW.EXE, TESTCARD.EXE and the data
files (and KESTRAVO.IMG, else one is made of them with mtools); --demo is
our native release folder (the runners and the same data files);
--tables-exe is TABLES.EXE, which prints the scroller's tables in real mode,
and --tables the native program printing the same. Static moments
are found through screenshots (Ctrl+F5) and compared dot for dot (cell by
cell in text mode); moving ones through DOSBox's video capture, each frame
beside the nearest of ours; the sound through its WAV capture. Everything
seen goes into --out: each DOSBox run's folder (configuration, screenshots,
videos, WAV, output), our frames and WAVs, and results.md, the table printed
at the end. The exit status is 1 when a check failed.
"""

import argparse
import re
import shutil
import subprocess
import sys
import time
import traceback
from pathlib import Path

import numpy as np

import pictures
import sound
import video
from dosbox_session import Session

DATA_FILES = ["STANDARD.PAL", "KESTLOGO.SPR", "HOLLOW.MCF", "DEMO.TXT", "KESTRAVO.NFO",
              "RADIO2.VOC", "CT-VOICE.DRV"]
PROGRAMS = ["INTRO.EXE", "INFOVIEW.EXE", "TESTCARD.EXE"]

# Our intro's timeline (README: frame 390 is the logo at rest); Space ends the
# scroller, here at frame 1200.
INTRO_SPACE_FRAME = 1200
LOGO_AT_REST = 390
# The info viewer's key script for our PC: Down held, Up held, Escape.
INFOVIEW_KEYS = "200:+down,300:-down,400:+up,450:-up,600:+esc,606:-esc"
INFOVIEW_UNROLLED = 150  # the curtain is fully open at frame 100
INFOVIEW_DOWN = (200, 300)
INFOVIEW_ESCAPE = 600
DOSBOX_FRAME_RATE = 70.09  # its VGA's frame rate, as its videos say
TESTCARD_PHASE_FRAMES = 140  # each stage lasts two seconds
# A fixed speed: with cycles=max the captures' work takes the host's time
# from the emulated CPU, which then misses frames (the logo falls at half
# speed while the video is captured). 100000 keeps every frame and is
# sustained by the host in real time; a slower host only slows the clock.
CYCLES = "100000"
STATIC = 1.0  # a moment without raster changes is the same picture, dot for dot
# Moving moments measured 69-100 % a moment on average; a broken program (a
# wrong picture, a stage missing, the wrong mode) falls far below half.
MOVING_FLOOR = 0.5
# The sound measured 0.98 in two-second windows; another sound or none is near 0.
SOUND_FLOOR = 0.5


class Results:
    def __init__(self):
        self.rows = []

    def add(self, program, moment, measure, value, needed, ok):
        self.rows.append((program, moment, measure, value, needed, "pass" if ok else "FAIL"))
        print(f"  {program:12} {moment:34} {value:>28}  {'ok' if ok else 'FAIL'}", flush=True)

    def failed(self):
        return sum(row[5] == "FAIL" for row in self.rows)

    def markdown(self):
        lines = ["| program | moment | against our PC | result | needed | |",
                 "|---|---|---|---|---|---|"]
        lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in self.rows]
        passed = len(self.rows) - self.failed()
        lines += ["", f"{passed} passed, {self.failed()} failed"]
        return "\n".join(lines) + "\n"


def percent(share):
    return f"{100 * share:.2f} %"


# --- setting up -----------------------------------------------------------------

def make_floppy(path, folder, names):
    """A 1.44 MB FAT12 image holding the named files of folder."""
    path.unlink(missing_ok=True)
    subprocess.run(["mformat", "-C", "-f", "1440", "-v", "KESTRAVO", "-i", str(path), "::"],
                   check=True, capture_output=True)
    subprocess.run(["mcopy", "-i", str(path), *[str(folder / n) for n in names], "::"],
                   check=True, capture_output=True)


def record_ours(demo, program, out, keys=None, frames=None, name=None):
    """Our runner headless from the demo folder: every frame (into out/name,
    the program's name by default) and the WAV."""
    name = name or program
    folder = out / name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    args = ["--record", str(folder) + "/", "--wav", str(out / f"{name}.wav")]
    if keys:
        args += ["--keys", keys]
    if frames:
        args += ["--frames", str(frames)]
    subprocess.run([str(demo / program), "--headless", *args], cwd=demo, capture_output=True,
                   timeout=300)
    return pictures.Frames(str(folder))


# --- what every run checks --------------------------------------------------------

def check_exit(results, name, session, expected=0, ended=None):
    ended = not session.running() if ended is None else ended
    code = session.exit_code()
    results.add(name, "returns to the prompt", "exit code", f"{code}" if ended else "still running",
                f"{expected}", ended and code == expected)


def moving(results, name, moment, frames, shots, first, last):
    """Each shot against the nearest of our frames first..last: the mean
    share of identical dots."""
    shares = []
    for shot in shots:
        index, share = frames.best(shot, first, last)
        shares.append(share)
    if not shares:
        results.add(name, moment, "identical pixels", "no screenshot", f"> {MOVING_FLOOR:.0%}",
                    False)
        return
    mean = float(np.mean(shares))
    results.add(name, moment, "identical pixels, nearest frame",
                f"{percent(mean)} ({len(shares)} shots, min {percent(min(shares))})",
                f"> {MOVING_FLOOR:.0%}", mean > MOVING_FLOOR)


def load_shots(paths):
    return [pictures.load(p) for p in paths]


# --- the intro ---------------------------------------------------------------------

def report_moments(results, name, matches, moments):
    """matches: (our frame, share) for each video frame; moments: (label,
    first, last, static). A static moment needs a frame identical dot for
    dot; a moving one a mean over its frames above the floor."""
    for label, first, last, static in moments:
        shares = [share for index, share in matches if first <= index <= last]
        if not shares:
            results.add(name, label, "identical pixels", "not seen", "seen", False)
        elif static:
            results.add(name, label, "identical pixels, best frame", percent(max(shares)),
                        "100 %", max(shares) >= STATIC)
        else:
            exact = sum(share >= STATIC for share in shares)
            results.add(name, label, "identical pixels, nearest frames",
                        f"{percent(np.mean(shares))} mean, {percent(min(shares))} min, "
                        f"{exact}/{len(shares)} frames exact", f"mean > {MOVING_FLOOR:.0%}",
                        np.mean(shares) > MOVING_FLOOR)


def match_videos(session, frames, runs):
    """Each AVI (one per picture size, in order) against our frames of the
    same run of sizes; and how many frames at the AVIs' ends are like none
    of ours: DOSBox goes on drawing the old mode's layout for a few frames
    after the program changed the mode (the new mode's memory as 256
    colours), where our PC shows the new mode from the next frame. (After
    the last AVI's frames of ours, DOSBox shows its prompt: not counted.)"""
    matches, between = [], 0
    videos = session.videos()
    for number, (path, (first, last)) in enumerate(zip(videos, runs)):
        segment = video.matched(video.clip(path), frames, first, last)
        while segment and segment[-1][1] < 0.3:
            segment.pop()
            between += number < len(runs) - 1
        matches += segment
    return matches, between


def wait_for(session, test, timeout):
    """Screenshots every 0.3 s until one passes the test (a function of the
    picture); True when one did within the timeout."""
    deadline = session.elapsed() + timeout
    while session.elapsed() < deadline and session.running():
        shot = session.shot()
        if shot is not None and test(pictures.load(shot)):
            return True
        time.sleep(0.3)
    return False


def wait_for_frame(session, frames, first, last, reached, timeout):
    """Screenshots until one is most like our frame `reached` or later
    (searching first..last); that frame, or None."""
    seen = []

    def test(shot):
        index, share = frames.best(shot, first, last)
        seen.append(index)
        return share > 0.8 and index >= reached

    return seen[-1] if wait_for(session, test, timeout) else None


def check_intro(results, env):
    frames = record_ours(env.demo, "intro", env.out,
                         keys=f"{INTRO_SPACE_FRAME}:+space,{INTRO_SPACE_FRAME + 10}:-space",
                         frames=INTRO_SPACE_FRAME + 300)
    runs = frames.static_runs()
    rest = next(r for r in runs if r[0] <= LOGO_AT_REST <= r[1])
    scroller_start = max(last for first, last in runs if last < INTRO_SPACE_FRAME) + 1
    with Session(env.out / "dosbox-intro", env.floppy, "INTRO.EXE", env.cycles,
                 pause_at_end=True) as s:
        start = s.wait_program("INTRO")
        if start is None:
            results.add("INTRO.EXE", "starts", "window title", "never started", "INTRO", False)
            return
        s.sound(True)
        s.video(True)
        # Space well inside the scroller, before DOSBox's run passes ours.
        seen = wait_for_frame(s, frames, scroller_start, INTRO_SPACE_FRAME,
                              INTRO_SPACE_FRAME - 200, 60)
        results.add("INTRO.EXE", "reaches the scroller", "nearest frame of ours",
                    f"frame {seen}" if seen else "not seen", f">= {INTRO_SPACE_FRAME - 200}",
                    seen is not None)
        s.hold("space", 0.15)
        ended = s.wait_program_end("INTRO", 15)
        time.sleep(0.5)
        s.finish()
        check_exit(results, "INTRO.EXE", s, ended=ended)
        wav = s.wav()
    matches, between = match_videos(s, frames, pictures.size_runs(frames))
    results.add("INTRO.EXE", "DOSBox's frames between two modes", "like none of ours",
                f"{between} frames", "reported", True)
    report_moments(results, "INTRO.EXE", matches, [
        ("the DOS screen fades out", 1, 64, False),
        ("the logo drops, squashes, bounces", 80, rest[0] - 1, False),
        (f"the logo at rest (frame {LOGO_AT_REST})", rest[0], rest[1], True),
        ("the wipe, the fade", rest[1] + 1, scroller_start - 1, False),
        ("the scroller", scroller_start, INTRO_SPACE_FRAME, False),
        ("text mode, message, fade in", INTRO_SPACE_FRAME + 1, len(frames) - 1, False),
    ])
    space_sound(results, "INTRO.EXE", env.out / "intro.wav", wav)


def space_sound(results, name, ours, theirs):
    if theirs is None:
        results.add(name, "the sound", "correlation", "no capture", f"> {SOUND_FLOOR}", False)
        return
    peak, offset = sound.correlate(ours, theirs)
    results.add(name, "the sound, whole", "peak correlation", f"{peak:.3f} at {offset:+.3f} s",
                "reported", True)
    windows = sound.windows(ours, theirs)
    peaks = [p for _, p, _ in windows]
    offsets = [o for _, _, o in windows]
    median = float(np.median(peaks)) if peaks else 0.0
    results.add(name, f"the sound, {sound.WINDOW:.0f} s windows", "peak correlation",
                f"{median:.3f} median, {min(peaks, default=0):.3f} min, offsets "
                f"{min(offsets, default=0):+.3f}..{max(offsets, default=0):+.3f} s",
                f"median > {SOUND_FLOOR}", median > SOUND_FLOOR)


def check_intro_shift(results, env):
    """Right Shift while the logo falls ends the show at once, exit code 0."""
    with Session(env.out / "dosbox-intro-shift", env.floppy, "INTRO.EXE", env.cycles) as s:
        start = s.wait_program("INTRO")
        if start is None:
            results.add("INTRO.EXE", "right Shift", "window title", "never started", "INTRO", False)
            return
        time.sleep(max(0, start + 3.0 - s.elapsed()))
        s.hold("Shift_R", 0.15)
        pressed = s.elapsed()
        ended = s.wait_exit(10)
        took = s.elapsed() - pressed
        check_exit(results, "INTRO.EXE", s)
    # The exit fades the DOS colours in (under a second); the show would run on for minutes.
    results.add("INTRO.EXE", "right Shift in the logo ends it", "seconds to the end",
                f"{took:.1f} s" if ended else "did not end", "< 4 s", ended and took < 4)


def check_intro_missing_voc(results, env):
    names = [n for n in PROGRAMS + DATA_FILES if n != "RADIO2.VOC" and (env.dos / n).exists()]
    floppy = env.out / "NOVOC.IMG"
    make_floppy(floppy, env.dos, names)
    with Session(env.out / "dosbox-intro-novoc", floppy, "INTRO.EXE", env.cycles) as s:
        s.wait_exit(20)
        check_exit(results, "INTRO.EXE, no RADIO2.VOC", s, expected=2)
        text = s.output()
    pattern = re.compile(r"Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n")
    ok = text is not None and pattern.fullmatch(text) is not None
    # Our PC's report, the address put aside: the same words.
    novoc = env.out / "novoc"
    if novoc.exists():
        shutil.rmtree(novoc)
    novoc.mkdir()
    for name in DATA_FILES:
        if name != "RADIO2.VOC":
            shutil.copy(env.demo / name, novoc)
    ours = subprocess.run([str(env.demo / "intro"), "--headless", "--frames", "300",
                           "--data", str(novoc)], capture_output=True, timeout=60).stdout.decode()
    address = re.compile(r"[0-9A-F]{4}:[0-9A-F]{4}")
    same = text is not None and address.sub("X", text.replace("\r\n", "\n")) == address.sub("X", ours)
    results.add("INTRO.EXE, no RADIO2.VOC", "run-time error on standard output",
                "text up to the address", repr(text.strip()) if text else "nothing",
                "Runtime error 002 at ....:....", ok and same)


def check_tables(results, env):
    if not env.tables_exe.is_file():
        results.add("TABLES.EXE", "the scroller's tables", "native tables", "no TABLES.EXE",
                    "present", False)
        return
    floppy = env.out / "TABLES.IMG"
    make_floppy(floppy, env.tables_exe.parent, [env.tables_exe.name])
    with Session(env.out / "dosbox-tables", floppy, "TABLES.EXE", env.cycles) as s:
        s.wait_exit(20)
        check_exit(results, "TABLES.EXE", s)
        text = s.output() or ""
    (env.out / "TABLES.TXT").write_text(text)
    native = subprocess.run([str(env.tables)], capture_output=True, timeout=60).stdout.decode("cp437")
    (env.out / "tables-native.txt").write_text(native)
    count = len(re.findall(r"\d+", native))
    results.add("TABLES.EXE", "CylinderTable, RowStepTable", "native tables, byte for byte",
                f"same ({count} numbers)" if text == native else "differ", "same",
                text == native and count > 0)


# --- the info viewer ------------------------------------------------------------------

def ours_infoview(env):
    if not hasattr(env, "infoview_frames"):
        env.infoview_frames = record_ours(env.demo, "infoview", env.out, keys=INFOVIEW_KEYS,
                                          frames=800)
    return env.infoview_frames


def check_infoview(results, env):
    """The curtain opens and closes (video), the page unrolled (cells)."""
    frames = ours_infoview(env)
    # The text's cells, whatever the bars' colours (they follow the beam).
    ours_unrolled = pictures.cell_shapes(frames[INFOVIEW_UNROLLED])

    def unrolled_share(shot):
        if shot.shape != frames[INFOVIEW_UNROLLED].shape:
            return 0.0
        return float((pictures.cell_shapes(shot) == ours_unrolled).mean())

    with Session(env.out / "dosbox-infoview", env.floppy, "INFOVIEW.EXE", env.cycles,
                 pause_at_end=True) as s:
        start = s.wait_program("INFOVIEW")
        if start is None:
            results.add("INFOVIEW.EXE", "starts", "window title", "never started", "INFOVIEW",
                        False)
            return
        s.video(True)
        wait_for(s, lambda shot: unrolled_share(shot) >= STATIC, 15)
        unrolled = s.burst(3, 60)
        s.hold("Escape", 0.15)
        ended = s.wait_program_end("INFOVIEW", 10)
        time.sleep(0.3)
        s.finish()
        check_exit(results, "INFOVIEW.EXE", s, ended=ended)
    best = max((unrolled_share(shot) for shot in load_shots(unrolled)), default=0.0)
    results.add("INFOVIEW.EXE", "page unrolled (cells with text)", "identical cells",
                percent(best), "100 %", best >= STATIC)
    avi = s.videos()[0] if s.videos() else None
    if avi is None:
        results.add("INFOVIEW.EXE", "the curtain", "video", "no capture", "captured", False)
        return
    captured = list(video.frames(avi))  # a few hundred text frames
    # The bars move on a step a frame on both PCs, so DOSBox's video frame k
    # is our frame k + offset all along, until its curtain starts closing:
    # the first frame after the opening that is no longer our open page.
    # (DOSBox's clock may run behind the host's, so the time Escape was
    # pressed does not say which frame saw it.)
    matches = video.matched(lambda: iter(captured), frames, 0, INFOVIEW_ESCAPE - 1)
    well = [index - k for k, (index, share) in enumerate(matches[:90]) if share > 0.99]
    if not well:
        results.add("INFOVIEW.EXE", "the curtain", "identical pixels", "no alignment",
                    "aligned", False)
        return
    offset = int(np.median(well))
    closes = next((k for k in range(105 - offset, len(captured))
                   if k + offset >= INFOVIEW_ESCAPE
                   or pictures.identical(captured[k], frames[k + offset]) < 0.995), len(captured))
    report_moments(results, "INFOVIEW.EXE", matches[:closes], [
        ("the curtain opens", 1, 100, False),
        ("the page under moving bars", 101, INFOVIEW_ESCAPE - 1, False),
    ])
    if closes + 20 >= len(captured):
        results.add("INFOVIEW.EXE", "the curtain closes", "identical pixels", "not seen", "seen",
                    False)
        return
    # Our Escape on the frame DOSBox saw it (give or take the frame a key takes).
    best = (-1.0, None)
    for escape_frame in range(closes + offset - 4, closes + offset + 1):
        ours = record_ours(env.demo, "infoview", env.out, frames=escape_frame + 130,
                           keys=f"{escape_frame}:+esc,{escape_frame + 6}:-esc",
                           name="infoview-close")
        pairs = [(k, k + offset) for k in range(closes, len(captured), 4)
                 if k + offset < len(ours)]
        score = np.mean([pictures.identical(captured[k], ours[n]) for k, n in pairs])
        if score > best[0]:
            best = (score, escape_frame)
    escape_frame = best[1]
    ours = record_ours(env.demo, "infoview", env.out, frames=escape_frame + 130,
                       keys=f"{escape_frame}:+esc,{escape_frame + 6}:-esc", name="infoview-close")
    closing = video.matched(lambda: iter(captured[closes - 10:]), ours, escape_frame - 20)
    report_moments(results, "INFOVIEW.EXE", closing, [
        (f"the curtain closes (Escape at our frame {escape_frame})", escape_frame + 1,
         len(ours) - 1, False),
    ])


def check_infoview_keys(results, env):
    """Down and Up scroll the page; Escape closes it."""
    frames = ours_infoview(env)
    with Session(env.out / "dosbox-infoview-keys", env.floppy, "INFOVIEW.EXE", env.cycles) as s:
        start = s.wait_program("INFOVIEW")
        if start is None:
            results.add("INFOVIEW.EXE", "starts", "window title", "never started", "INFOVIEW",
                        False)
            return
        unrolled = pictures.cell_shapes(frames[INFOVIEW_UNROLLED])
        wait_for(s, lambda shot: shot.shape == frames[0].shape and
                 np.array_equal(pictures.cell_shapes(shot), unrolled), 15)
        s.hold("Down", 0.3)
        time.sleep(0.2)
        down = s.burst(2, 60)
        s.hold("Up", 0.15)
        time.sleep(0.2)
        up = s.burst(2, 60)
        s.hold("Escape", 0.15)
        s.wait_exit(10)
        check_exit(results, "INFOVIEW.EXE", s)
    # Which of our scrolled views (one row a frame while Down is held) each shot shows.
    views = []
    for index in range(INFOVIEW_UNROLLED, INFOVIEW_DOWN[1]):
        shape = pictures.cell_shapes(frames[index])
        if not views or not np.array_equal(shape, views[-1]):
            views.append(shape)

    def row_of(paths):
        for shot in load_shots(paths):
            if shot.shape != frames[0].shape:
                continue
            shape = pictures.cell_shapes(shot)
            for row, view in enumerate(views):
                if np.array_equal(shape, view):
                    return row
        return None

    down_row, up_row = row_of(down), row_of(up)
    results.add("INFOVIEW.EXE", "Down held 0.3 s, then Up 0.15 s", "top row of our views",
                f"{down_row}, then {up_row}", "down > 0, up < down",
                down_row is not None and up_row is not None and 0 < down_row and up_row < down_row)


# --- the test card ---------------------------------------------------------------------

def check_testcard(results, env):
    frames = record_ours(env.demo, "testcard", env.out)
    phase = TESTCARD_PHASE_FRAMES
    # The text chart: the attributes 80h-FFh blink, so a cell may match
    # either of our blink phases.
    on, off = frames[phase // 4], frames[phase // 4 + 16]

    def differing_cells(shot):
        if shot.shape != on.shape:
            return None
        return sorted(set(pictures.cells_identical(shot, on)[1]) &
                      set(pictures.cells_identical(shot, off)[1]))

    def text_share(shot):
        differing = differing_cells(shot)
        return 0.0 if differing is None else 1 - len(differing) / (25 * 80)

    # The three graphics stages, each beside its middle frame, with the dots
    # colour 0's bars never touch: those the same in all the stage's frames.
    # The third changes the Offset on every other scan line: a raster effect
    # whose row boundaries the two PCs place apart (at the edges of the
    # grid's boxes one pixel row differs), so it is a moving moment.
    stages = []
    for stage, (name, static) in enumerate([("mode 13h: panel above the colour grid", True),
                                            ("split screen by line compare", True),
                                            ("rows stretched by Offset changes", False)], 1):
        first, last = stage * phase + 1, (stage + 1) * phase - 1
        middle = (first + last) // 2
        mask = np.ones(frames[middle].shape, dtype=bool)
        for index in range(first + 2, last, 7):
            mask &= frames[index] == frames[middle]
        stages.append((name, static, first, last,
                       lambda shot, m=frames[middle], k=mask: pictures.identical(shot, m, k)))
    shares = [text_share] + [stage[4] for stage in stages]

    with Session(env.out / "dosbox-testcard", env.floppy, "TESTCARD.EXE", env.cycles) as s:
        start = s.wait_program("TESTCARD")
        if start is None:
            results.add("TESTCARD.EXE", "starts", "window title", "never started", "TESTCARD",
                        False)
            return
        shots = []
        for share in shares:
            # Each stage once a screenshot shows it (DOSBox's clock may run
            # behind the host's), then a few more.
            wait_for(s, lambda shot: share(shot) > 0.9, 10)
            shots.append(load_shots(s.burst(6, 60)))
        s.wait_exit(15)
        check_exit(results, "TESTCARD.EXE", s)
    best = max(shots[0], key=text_share, default=None)
    share = text_share(best) if best is not None else 0.0
    differing = differing_cells(best) if best is not None else None
    results.add("TESTCARD.EXE", "text mode: characters, attributes", "identical cells",
                percent(share) + (f" (cells {differing[:4]}...)" if differing else ""),
                "100 %", share >= STATIC)
    for (name, static, first, last, stage_share), stage_shots in zip(stages, shots[1:]):
        best = max((stage_share(shot) for shot in stage_shots), default=0.0)
        floor = STATIC if static else MOVING_FLOOR
        results.add("TESTCARD.EXE", name + " (bars aside)", "identical pixels", percent(best),
                    "100 %" if static else f"> {MOVING_FLOOR:.0%}", best >= floor)
        moving(results, "TESTCARD.EXE", name + ", with the bars", frames, stage_shots, first,
               last)


# --- the whole run -----------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dos", type=Path, required=True)
    parser.add_argument("--demo", type=Path, required=True)
    parser.add_argument("--tables-exe", type=Path, required=True)
    parser.add_argument("--tables", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--cycles", default=CYCLES)
    parser.add_argument("--only", nargs="*", help="names of checks to run (intro, shift, ...)")
    env = parser.parse_args()
    env.dos, env.demo, env.out = env.dos.resolve(), env.demo.resolve(), env.out.resolve()
    env.out.mkdir(parents=True, exist_ok=True)
    env.floppy = env.dos / "KESTRAVO.IMG"
    if not env.floppy.exists():
        env.floppy = env.out / "KESTRAVO.IMG"
        make_floppy(env.floppy, env.dos, [n for n in PROGRAMS + DATA_FILES if (env.dos / n).exists()])

    checks = {"intro": check_intro, "shift": check_intro_shift, "novoc": check_intro_missing_voc,
              "tables": check_tables, "infoview": check_infoview, "keys": check_infoview_keys, "testcard": check_testcard}
    results = Results()
    began = time.monotonic()
    for name, check in checks.items():
        if env.only and name not in env.only:
            continue
        print(f"{name}:", flush=True)
        try:
            check(results, env)
        except Exception as error:  # one broken run must not hide the others' results
            traceback.print_exc()
            results.add(name, "the run", "harness", f"{type(error).__name__}: {error}"[:60], "runs",
                        False)
    table = results.markdown()
    (env.out / "results.md").write_text(table)
    print(f"\n(in {time.monotonic() - began:.0f} s; captures in {env.out})\n")
    print(table, end="")
    return 1 if results.failed() else 0


if __name__ == "__main__":
    sys.exit(main())
