"""DOSBox's video capture laid beside our PC's frames.

DOSBox's Ctrl+Alt+F5 capture is a ZMBV AVI of every frame it drew, in the
same 5-6-5 values as its screenshots; ffmpeg decodes it to those values
exactly. Each video frame is matched with the nearest of our frames around
its place in our timeline: the place is one offset for the whole file (both
PCs draw one picture per frame), searched once by the coarse signatures,
and a few frames either side take up a frame one PC waited longer for.
"""

import itertools
import subprocess

import numpy as np

import pictures

SLACK = 3  # frames either side of the aligned place
SAMPLE = 8  # every 8th video frame for the search of the offset
SEARCH_BEFORE, SEARCH_AFTER = 30, 150


def frames(path):
    """The AVI's frames as 2-D uint16 arrays of 5-6-5 values."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", str(path)],
                           capture_output=True, text=True, timeout=60)
    width, height = (int(v) for v in probe.stdout.strip().split(",")[:2])
    decoder = subprocess.Popen(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo",
                                "-pix_fmt", "rgb565le", "-"], stdout=subprocess.PIPE)
    size = width * height * 2
    try:
        while True:
            data = decoder.stdout.read(size)
            if len(data) < size:
                break
            yield np.frombuffer(data, dtype="<u2").reshape(height, width)
    finally:
        decoder.stdout.close()
        decoder.wait(timeout=60)


def clip(path, begin=0, end=None):
    """A source of frames begin..end-1 of the AVI, for matched(): each call
    decodes them again, so that a long capture is never held whole."""
    return lambda: itertools.islice(frames(path), begin, end)


def matched(source, ours, first=0, last=None):
    """Every frame of the source (a function returning an iterator of frames,
    clip()) with its nearest frame of ours within first..last: a list of
    (our frame, share of identical dots)."""
    last = len(ours) - 1 if last is None else min(last, len(ours) - 1)
    step = pictures.SIGNATURE_STEP
    video = [picture[::step, ::step] for picture in source()]
    if not video:
        return []
    shape = video[0].shape
    candidates = [i for i in range(first, last + 1) if ours.signatures[i].shape == shape]
    if not candidates:
        return []
    # The offset puts video frame 0 at our frame `offset`: the capture starts
    # with the program or with its change of mode, a second at most after ours.
    sampled = np.arange(0, len(video), SAMPLE)
    theirs = np.stack([video[k][::2, ::2] for k in sampled])
    low, high = candidates[0], candidates[-1]
    ours_coarse = {}
    best_offset, best_score = low, -1.0
    for offset in range(low - SEARCH_BEFORE, low + SEARCH_AFTER):
        places = offset + sampled
        inside = (places >= low) & (places <= high)
        if inside.sum() < max(1, len(sampled) // 2):
            continue
        for j in places[inside]:
            if j not in ours_coarse:
                ours_coarse[j] = ours.signatures[j][::2, ::2]
        # Frames the offset puts outside first..last count as unlike.
        score = sum((theirs[n] == ours_coarse[j]).mean()
                    for n, j in zip(np.nonzero(inside)[0], places[inside])) / len(sampled)
        if score > best_score:
            best_offset, best_score = offset, score
    out = []
    for k, picture in enumerate(source()):
        place = best_offset + k
        nearest = (-1, 0.0)
        for j in range(max(place - SLACK, candidates[0]), min(place + SLACK, candidates[-1]) + 1):
            share = pictures.identical(picture, ours[j])
            if share > nearest[1]:
                nearest = (j, share)
        out.append(nearest)
    return out
