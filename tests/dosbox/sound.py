"""Comparing DOSBox's sound capture with our PC's WAV.

Both are brought to one rate and one channel (DOSBox's capture is 44,100 Hz
16-bit stereo, ours 22,050 Hz mono), then the normalised cross-correlation is
searched over every offset with FFTs: its peak says how alike the two sounds
are (1.0 for the same samples), its place how far apart they start.
"""

import wave

import numpy as np

COMMON_RATE = 11025
MAX_OFFSET = 2.0  # seconds: both captures start with the program


def read(path):
    """The WAV's samples as mono floats at COMMON_RATE."""
    with wave.open(str(path), "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        data = w.readframes(w.getnframes())
    if width != 2:
        raise ValueError(f"{path}: {8 * width}-bit samples, 16 expected")
    samples = np.frombuffer(data, dtype="<i2").astype(np.float64)
    samples = samples[:len(samples) // channels * channels].reshape(-1, channels).mean(axis=1)
    if rate % COMMON_RATE:
        raise ValueError(f"{path}: {rate} Hz is no multiple of {COMMON_RATE} Hz")
    factor = rate // COMMON_RATE
    # Averaging each group of samples is the low-pass before taking one of them.
    samples = samples[:len(samples) // factor * factor].reshape(-1, factor).mean(axis=1)
    return samples - samples.mean() if len(samples) else samples


def correlate(ours, theirs):
    """(peak normalised correlation, offset in seconds of theirs after ours)."""
    return _correlate(read(ours), read(theirs))


def _correlate(a, b):
    norm = np.sqrt((a * a).sum() * (b * b).sum())
    if norm == 0:
        return 0.0, 0.0
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    spectrum = np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size))
    correlation = np.fft.irfft(spectrum, size) / norm
    # The show's sound repeats: only offsets the two captures' starts allow.
    reach = int(MAX_OFFSET * COMMON_RATE)
    lags = np.r_[0:reach + 1, size - reach:size]
    lag = int(lags[np.argmax(correlation[lags])])
    if lag > size // 2:
        lag -= size
    return float(correlation[lag]), lag / COMMON_RATE


WINDOW = 2.0  # seconds
WINDOW_SLACK = 0.05  # seconds either side of the whole sound's offset


def windows(ours, theirs):
    """The correlation in windows of WINDOW seconds of theirs, each at its own
    best offset near the whole sound's: [(start in s, peak, offset in s)].
    A sound that repeats may start again a little sooner or later on one PC
    than on the other, which moves the offset and lowers the whole sound's
    peak while every window stays alike."""
    a, b = read(ours), read(theirs)
    _, offset = _correlate(a, b)
    lag = int(round(offset * COMMON_RATE))
    size, slack = int(WINDOW * COMMON_RATE), int(WINDOW_SLACK * COMMON_RATE)
    out = []
    for start in range(0, len(b) - size + 1, size):
        y = b[start:start + size]
        first = start - lag - slack
        if first < 0 or first + size + 2 * slack > len(a):
            continue
        x = a[first:first + size + 2 * slack]
        products = np.correlate(x, y, mode="valid")
        energy = np.convolve(x * x, np.ones(size), mode="valid")
        norm = np.sqrt(energy * (y * y).sum())
        with np.errstate(divide="ignore", invalid="ignore"):
            peaks = np.where(norm > 0, products / norm, 0.0)
        best = int(np.argmax(peaks))
        out.append((start / COMMON_RATE, float(peaks[best]),
                    -(first + best - start) / COMMON_RATE))
    return out
