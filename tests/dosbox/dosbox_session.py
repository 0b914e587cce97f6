"""One run of a DOS program in DOSBox under its own Xvfb, driven as a user would.

A session starts a virtual X server on a display number of its own (Xvfb picks
a free one and tells it through -displayfd), writes a DOSBox configuration
whose [autoexec] mounts the floppy image as A: and a host folder as C:, runs
the program from A: with its standard output redirected to C:\\OUT.TXT and its
exit code written to C:\\RC.TXT, and exits. Keys, screenshots (Ctrl+F5) and
the sound capture (Ctrl+F6) go to the DOSBox window through xdotool. Every
wait is bounded; the session always ends both processes it started.
"""

import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

WINDOW_TIMEOUT = 15.0  # DOSBox's window appears 1-3 s after the start
SHOT_TIMEOUT = 3.0
XDOTOOL_TIMEOUT = 5.0


def exit_code_chain(result_file):
    """Batch lines that write ERRORLEVEL (0-255) into result_file.

    IF ERRORLEVEL n holds for every code >= n, so the test runs from 255 down
    and the first that holds names the code."""
    lines = [f"IF ERRORLEVEL {code} GOTO RC{code}" for code in range(255, -1, -1)]
    for code in range(255, -1, -1):
        lines += [f":RC{code}", f"ECHO {code}> {result_file}", "GOTO DONE"]
    lines.append(":DONE")
    return lines


def write_config(path, captures, drive_c, floppy, command, cycles, pause_at_end):
    # The chain is too long for DOSBox's AUTOEXEC.BAT: it is a batch file on C:.
    (Path(drive_c) / "RESULT.BAT").write_text("\r\n".join(exit_code_chain("C:\\RC.TXT")) + "\r\n")
    autoexec = [
        f'mount c "{drive_c}"',
        f'imgmount a "{floppy}" -t floppy',
        "a:",
        # A clear screen, as our PC's DOS screen is nearly, for the fades and the curtain.
        "@ECHO OFF",
        "CLS",
        f"{command} > C:\\OUT.TXT",
        "CALL C:\\RESULT.BAT",
        # Held at the prompt until the captures are stopped (finish()).
        *(["PAUSE"] if pause_at_end else []),
        "exit",
    ]
    text = f"""[sdl]
fullscreen=false
output=surface
usescancodes=false
[dosbox]
machine=vgaonly
captures={captures}
memsize=16
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=auto
cputype=auto
cycles={cycles}
[mixer]
nosound=false
rate=44100
blocksize=1024
[sblaster]
sbtype=sb16
sbbase=220
irq=7
dma=1
hdma=5
oplmode=auto
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
keyboardlayout=none
[autoexec]
""" + "\n".join(autoexec) + "\n"
    Path(path).write_text(text)


class Session:
    """A context manager: `with Session(work, floppy, "INTRO.EXE") as s: ...`."""

    def __init__(self, work_dir, floppy, command, cycles, pause_at_end=False):
        self.work = Path(work_dir)
        if self.work.exists():
            shutil.rmtree(self.work)
        self.captures = self.work / "captures"
        self.drive_c = self.work / "c"
        self.home = self.work / "home"
        for folder in (self.captures, self.drive_c, self.home):
            folder.mkdir(parents=True)
        self.config = self.work / "dosbox.conf"
        write_config(self.config, self.captures, self.drive_c, Path(floppy).resolve(), command,
                     cycles, pause_at_end)
        self.xvfb = None
        self.dosbox = None
        self.display = None
        self.started = None
        self.sound_on = False
        self.video_on = False

    # --- processes -------------------------------------------------------------

    def __enter__(self):
        try:
            self._start_xvfb()
            self._start_dosbox()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(self.work / "xvfb.log", "wb"), start_new_session=True)
        os.close(write_end)
        deadline = time.monotonic() + 10
        number = b""
        os.set_blocking(read_end, False)
        while time.monotonic() < deadline and not number.endswith(b"\n"):
            try:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
            except BlockingIOError:
                if self.xvfb.poll() is not None:
                    break
                time.sleep(0.02)
        os.close(read_end)
        if not number.strip().isdigit():
            raise RuntimeError("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number.strip().decode()

    def env(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, SDL_AUDIODRIVER="dummy", HOME=str(self.home))
        return env

    def _start_dosbox(self):
        self.dosbox = subprocess.Popen(
            # Line-buffered, so that the log tells at once when a capture started.
            ["stdbuf", "-oL", "dosbox", "-conf", str(self.config)], cwd=self.work, env=self.env(),
            stdout=open(self.work / "dosbox.log", "wb"), stderr=subprocess.STDOUT,
            start_new_session=True)
        self.started = time.monotonic()
        deadline = self.started + WINDOW_TIMEOUT
        while time.monotonic() < deadline:
            if self.window():
                return
            if self.dosbox.poll() is not None:
                raise RuntimeError("dosbox ended before its window appeared (see dosbox.log)")
            time.sleep(0.1)
        raise RuntimeError("no DOSBox window after %.0f s" % WINDOW_TIMEOUT)

    def close(self):
        for process in (self.dosbox, self.xvfb):
            if process is None or process.poll() is not None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    pass

    def running(self):
        return self.dosbox is not None and self.dosbox.poll() is None

    def wait_exit(self, timeout):
        """Waits for DOSBox to end (the autoexec's `exit`); True when it did."""
        try:
            self.dosbox.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def elapsed(self):
        return time.monotonic() - self.started

    # --- the window ------------------------------------------------------------

    def _xdotool(self, *args):
        try:
            return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True,
                                  text=True, timeout=XDOTOOL_TIMEOUT + len(args) * 0.1)
        except subprocess.TimeoutExpired:
            return None

    def window(self):
        """The DOSBox window's id, found again each time: SDL may make a new
        window when the video mode changes."""
        result = self._xdotool("search", "--pid", str(self.dosbox.pid))
        if result is None or result.returncode != 0:
            return None
        ids = result.stdout.split()
        return ids[-1] if ids else None

    def _send(self, *args):
        for _ in range(3):
            window = self.window()
            if window is None:
                if not self.running():
                    return False
                time.sleep(0.1)
                continue
            result = self._xdotool(args[0], "--window", window, *args[1:])
            # A long key sequence takes its time: no retry once it was sent.
            if result is not None and result.returncode == 0:
                return True
            time.sleep(0.05)
        return False

    def title(self):
        window = self.window()
        result = self._xdotool("getwindowname", window) if window else None
        return result.stdout.strip() if result is not None and result.returncode == 0 else ""

    def wait_program(self, name, timeout=15.0):
        """Waits until the window's title names the running program (DOSBox
        writes "Program: NAME" there); the session time then, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.running():
            if self.title().split("Program:")[-1].strip() == name:
                return self.elapsed()
            time.sleep(0.02)
        return None

    def wait_program_end(self, name, timeout):
        """Waits until the title no longer names the program; True when it ended."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.running():
            if self.title().split("Program:")[-1].strip() != name:
                return True
            time.sleep(0.05)
        return not self.running()

    def key(self, *keys, delay_ms=12):
        """Presses and releases each key (xdotool names: space, Escape, Shift_R...)."""
        return self._send("key", "--delay", str(delay_ms), *keys)

    def hold(self, key, seconds):
        """Holds a key down long enough for a program that reads its key table
        once a frame to see it."""
        down = self._send("keydown", key)
        time.sleep(seconds)
        up = self._send("keyup", key)
        return down and up

    # --- captures --------------------------------------------------------------

    def _files(self, suffix):
        return sorted(p for p in self.captures.iterdir() if p.suffix == suffix)

    def shot(self):
        """One screenshot; its path, or None after a retry."""
        for _ in range(2):
            before = set(self._files(".png"))
            if not self._send("key", "ctrl+F5"):
                return None
            deadline = time.monotonic() + SHOT_TIMEOUT
            while time.monotonic() < deadline:
                new = [p for p in self._files(".png") if p not in before]
                if new and _complete(new[-1]):
                    return new[-1]
                time.sleep(0.02)
        return None

    def burst(self, count, interval_ms=25):
        """`count` screenshots, one asked every `interval_ms` (one xdotool run,
        so the pace is even); the new files in order. DOSBox takes at most one
        a frame, so a request within the same frame as the one before is lost."""
        before = set(self._files(".png"))
        self._send("key", "--delay", str(interval_ms), *["ctrl+F5"] * count)
        deadline = time.monotonic() + SHOT_TIMEOUT
        new = []
        while time.monotonic() < deadline:
            new = [p for p in self._files(".png") if p not in before]
            if len(new) >= count and all(_complete(p) for p in new):
                break
            time.sleep(0.05)
        return [p for p in new if _complete(p)]

    def _log_count(self, text):
        try:
            return (self.work / "dosbox.log").read_text(errors="replace").count(text)
        except OSError:
            return 0

    def _toggle(self, keys, started, stopped, on):
        """Presses a capture's key until DOSBox's log says it started or
        stopped (a key DOSBox has not taken yet is lost); True when it did."""
        message = started if on else stopped
        for _ in range(3):
            before = self._log_count(message)
            if not self._send("key", keys):
                return False
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline:
                if self._log_count(message) > before:
                    return True
                time.sleep(0.02)
        return False

    def sound(self, on):
        """Starts or stops DOSBox's WAV capture (Ctrl+F6 toggles it)."""
        if on != self.sound_on and self._toggle("ctrl+F6", "Capturing Wave", "Stopped capturing wave",
                                                on):
            self.sound_on = on

    def video(self, on):
        """Starts or stops DOSBox's video capture (Ctrl+Alt+F5 toggles it): a
        ZMBV AVI of every frame, a new file at each change of the picture's size."""
        if on != self.video_on and self._toggle("ctrl+alt+F5", "Capturing Video",
                                                "Stopped capturing video", on):
            self.video_on = on

    def videos(self):
        return self._files(".avi")

    def finish(self, timeout=10.0):
        """Stops the captures, then lets the autoexec's PAUSE go on to `exit`."""
        self.video(False)
        self.sound(False)
        time.sleep(0.5)  # the capture files are closed at the next frame
        self.key("Return")
        return self.wait_exit(timeout)

    def wav(self):
        files = self._files(".wav")
        return files[-1] if files else None

    # --- the program's results ---------------------------------------------------

    def output(self):
        path = self.drive_c / "OUT.TXT"
        return path.read_bytes().decode("cp437") if path.exists() else None

    def exit_code(self):
        path = self.drive_c / "RC.TXT"
        if not path.exists():
            return None
        text = path.read_text(errors="replace").strip()
        return int(text) if text.isdigit() else None


def _complete(path):
    """A PNG DOSBox has finished writing: its end chunk is there."""
    try:
        with open(path, "rb") as f:
            f.seek(-12, os.SEEK_END)
            return f.read(12)[4:8] == b"IEND"
    except OSError:
        return False
