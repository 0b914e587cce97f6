"""Comparing DOSBox's screenshots with our PC's frames.

Both PCs turn a 6-bit DAC value v into 8 bits as v << 2 | v >> 4, but DOSBox
0.74 draws its vgaonly picture at 16 bits a pixel (5-6-5, here under Xvfb at
24 bits with every output and scaler tried), so its screenshots hold red and
blue to 5 bits (the DAC value's lowest bit is lost) and green whole. Pictures
are therefore compared as 5-6-5 values: ours reduced the same way lose exactly
what DOSBox lost and nothing else.

Text screens are compared cell by cell (9x16 dots): each cell's set of
colours, since the glyphs are each PC's own character ROM.
"""

import glob
import os
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from PIL import Image

CELL_WIDTH, CELL_HEIGHT = 9, 16
SIGNATURE_STEP = 4  # the coarse search looks at every 4th dot both ways


def load(path):
    """The picture as 5-6-5 values, a 2-D uint16 array."""
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=np.uint16)
    return (rgb[..., 0] >> 3) << 11 | (rgb[..., 1] >> 2) << 5 | rgb[..., 2] >> 3


def identical(a, b, mask=None):
    """The share of identical dots, 0..1 (0 when the sizes differ); with a
    mask only the dots where it is true count."""
    if a.shape != b.shape:
        return 0.0
    same = a == b
    if mask is not None:
        return float(same[mask].mean()) if mask.any() else 0.0
    return float(same.mean())


def cells(picture):
    """Each 9x16 cell's sorted colours: a list of rows of tuples."""
    rows, columns = picture.shape[0] // CELL_HEIGHT, picture.shape[1] // CELL_WIDTH
    out = []
    for row in range(rows):
        line = []
        for column in range(columns):
            cell = picture[row * CELL_HEIGHT:(row + 1) * CELL_HEIGHT,
                           column * CELL_WIDTH:(column + 1) * CELL_WIDTH]
            line.append(tuple(np.unique(cell).tolist()))
        out.append(line)
    return out


def cells_identical(a, b, skip=lambda row, column: False):
    """The share of cells with the same colours, and the (row, column) of
    those that differ."""
    if a.shape != b.shape:
        return 0.0, []
    ca, cb = cells(a), cells(b)
    total, differing = 0, []
    for row, (line_a, line_b) in enumerate(zip(ca, cb)):
        for column, (x, y) in enumerate(zip(line_a, line_b)):
            if skip(row, column):
                continue
            total += 1
            if x != y:
                differing.append((row, column))
    return (1 - len(differing) / total if total else 0.0), differing


def cell_shapes(picture):
    """Which cells hold more than one colour on some scan line (a glyph's
    dots beside its background), whatever the colours: a 2-D bool array."""
    rows, columns = picture.shape[0] // CELL_HEIGHT, picture.shape[1] // CELL_WIDTH
    grid = picture[:rows * CELL_HEIGHT, :columns * CELL_WIDTH].reshape(
        rows, CELL_HEIGHT, columns, CELL_WIDTH)
    return (grid != grid[..., :1]).any(axis=(1, 3))


def _signature(path):
    return load(path)[::SIGNATURE_STEP, ::SIGNATURE_STEP]


def size_runs(frames):
    """Our frames' runs of one picture size, in order: [(first, last)]."""
    runs = []
    for index, signature in enumerate(frames.signatures):
        if runs and frames.signatures[runs[-1][0]].shape == signature.shape:
            runs[-1] = (runs[-1][0], index)
        else:
            runs.append((index, index))
    return runs


class Frames:
    """Our PC's recorded frames (frame-NNNNNN.png in a folder): each read
    once for its coarse signature, and whole again when a search needs it
    (the intro's 2000 frames whole would take a gigabyte)."""

    def __init__(self, folder):
        self.paths = sorted(glob.glob(os.path.join(folder, "frame-*.png")))
        with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            self.signatures = list(pool.map(_signature, self.paths, chunksize=32))
        self._cache = {}

    def __len__(self):
        return len(self.paths)

    def __getitem__(self, index):
        if index not in self._cache:
            if len(self._cache) > 64:
                self._cache.clear()
            self._cache[index] = load(self.paths[index])
        return self._cache[index]

    def best(self, shot, first=0, last=None, candidates=6):
        """The frame in first..last most like the shot: (frame, share of
        identical dots). The coarse signatures pick the candidates."""
        last = len(self) - 1 if last is None else min(last, len(self) - 1)
        signature = shot[::SIGNATURE_STEP, ::SIGNATURE_STEP]
        scored = []
        for index in range(max(first, 0), last + 1):
            s = self.signatures[index]
            scored.append((float((s == signature).mean()) if s.shape == signature.shape else 0.0,
                           index))
        scored.sort(reverse=True)
        best = (-1, 0.0)
        for _, index in scored[:candidates]:
            share = identical(shot, self[index])
            if share > best[1]:
                best = (index, share)
        return best

    def static_runs(self, minimum=3):
        """Runs of identical frames (first, last), at least `minimum` long
        (by their signatures)."""
        runs, start = [], 0
        for index in range(1, len(self) + 1):
            if index == len(self) or not np.array_equal(self.signatures[index],
                                                        self.signatures[start]):
                if index - start >= minimum:
                    runs.append((start, index - 1))
                start = index
        return runs
