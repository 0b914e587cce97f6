"""Comparing DOSBox's sound capture with our PC's WAV.

Both are brought to one rate and one channel (DOSBox's capture is 44,100 Hz
16-bit stereo, ours 22,050 Hz mono), then the normalised cross-correlation is
searched over every offset with FFTs: its peak says how alike the two sounds
are (1.0 for the same samples), its place how far apart they start.
"""

import wave

import numpy as np

COMMON_RATE = 11025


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
    a, b = read(ours), read(theirs)
    norm = np.sqrt((a * a).sum() * (b * b).sum())
    if norm == 0:
        return 0.0, 0.0
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    spectrum = np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size))
    correlation = np.fft.irfft(spectrum, size) / norm
    lag = int(np.argmax(correlation))
    if lag > size // 2:
        lag -= size
    return float(correlation[lag]), lag / COMMON_RATE
