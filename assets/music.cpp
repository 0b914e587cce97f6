// RADIO2.VOC: a four-bar chip tune that loops for as long as the show runs.
//
// A minor, A-F-C-G, 133 beats a minute, with an octave bass, a fast chord
// arpeggio, a pulse-wave lead with vibrato and echo, and drums made of a
// pitch-swept sine kick and noise bursts. Everything is mixed into a ring
// exactly one loop long: a note or echo that rings past the loop's end
// continues at its start, so the repeat is seamless. The mix is scaled to
// leave headroom and stored as 8-bit unsigned samples at 8000 Hz.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "assets.h"
#include "formats/voc.h"

namespace assets {
namespace {

constexpr int kStepSamples = 900;  // a sixteenth note: 133 1/3 beats a minute
constexpr int kSteps = 64;         // four bars of sixteen
constexpr int kLoopSamples = kStepSamples * kSteps;
constexpr double kRate = kSampleRate;

// Equal-tempered semitone ratios within an octave.
constexpr double kSemitone[12] = {1.0,       1.0594631, 1.1224620, 1.1892071, 1.2599210, 1.3348399,
                                  1.4142136, 1.4983071, 1.5874011, 1.6817928, 1.7817974, 1.8877486};

// Frequency of MIDI note `n` (69 = A4 = 440 Hz).
double note_hz(int n) {
  const int octave = n / 12 - 5;                        // octave of A4 is 5 in these units
  double f = 440.0 / kSemitone[9] * kSemitone[n % 12];  // in the octave of A4
  for (int i = 0; i < octave; ++i) f *= 2.0;
  for (int i = 0; i > octave; --i) f /= 2.0;
  return f;
}

constexpr int kSineSize = 4096;

const std::array<double, kSineSize>& sine_table() {
  static const std::array<double, kSineSize> table = [] {
    std::array<double, kSineSize> t{};
    for (int i = 0; i < kSineSize; ++i)
      t[i] = std::sin(2.0 * 3.14159265358979323846 * i / kSineSize);
    return t;
  }();
  return table;
}

// Sine of a phase in turns (0..1).
double sine(double phase) {
  const double p = phase - std::floor(phase);
  return sine_table()[static_cast<int>(p * kSineSize) & (kSineSize - 1)];
}

// Softens the steps of a naive waveform at a jump of the phase (t in turns,
// dt the phase step per sample), so that the square and saw waves do not
// fold their harmonics back into the audible band.
double poly_blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double pulse(double t, double dt, double duty) {
  double v = t < duty ? 1.0 : -1.0;
  v += poly_blep(t, dt);
  v -= poly_blep(std::fmod(t + 1.0 - duty, 1.0), dt);
  return v - (2.0 * duty - 1.0);  // without its DC part
}

double saw(double t, double dt) { return 2.0 * t - 1.0 - poly_blep(t, dt); }

// The loop's ring; writes past the end continue at the start.
struct Ring {
  std::vector<double> s = std::vector<double>(kLoopSamples, 0.0);
  void add(long at, double v) { s[static_cast<std::size_t>(at % kLoopSamples)] += v; }
};

// Gate with a short attack and release so that notes start and end without
// clicks: 1 inside the note, ramps at both ends.
double gate(long i, long length) {
  constexpr long kAttack = 40, kRelease = 120;
  if (i < kAttack) return double(i) / kAttack;
  if (i < length) return 1.0;
  if (i < length + kRelease) return 1.0 - double(i - length) / kRelease;
  return 0.0;
}

// --- the score ---------------------------------------------------------------

struct Note {
  int step;    // start, in sixteenths from the loop's start
  int length;  // in sixteenths
  int pitch;   // MIDI note
};

// Roots of the four chords (A, F, C, G) and their triads for the arpeggio.
constexpr int kBassRoot[4] = {33, 29, 36, 31};
constexpr int kChord[4][3] = {{69, 72, 76}, {65, 69, 72}, {67, 72, 76}, {67, 71, 74}};

constexpr Note kLead[] = {
    {0, 3, 76},  {3, 3, 81},  {6, 2, 79},  {8, 2, 76},  {10, 2, 74}, {12, 4, 76},  // Am
    {16, 3, 72}, {19, 3, 77}, {22, 2, 76}, {24, 2, 72}, {26, 2, 69}, {28, 4, 72},  // F
    {32, 3, 67}, {35, 3, 72}, {38, 2, 76}, {40, 4, 79}, {44, 2, 76}, {46, 2, 79},  // C
    {48, 3, 79}, {51, 3, 74}, {54, 2, 71}, {56, 2, 74}, {58, 2, 79}, {60, 2, 74},  // G
    {62, 2, 71},
};

// Drum hits per step of a bar: k kick, s snare, h closed hat, o open hat.
constexpr char kDrums[4][17] = {
    "k.h.s.hok.h.s.ho",
    "k.h.s.hok.hks.ho",
    "k.h.s.hok.h.s.ho",
    "k.h.s.hok.hksshs",
};

// --- the instruments ---------------------------------------------------------

// An octave-jumping saw bass through a low-pass filter that closes after
// each note's start.
void play_bass(Ring& ring) {
  for (int step = 0; step < kSteps; step += 2) {
    const int root = kBassRoot[step / 16];
    const int pitch = (step / 2) % 2 ? root + 12 : root;
    const double dt = note_hz(pitch) / kRate;
    const long length = kStepSamples * 2 - 200;
    double phase = 0.0, low = 0.0, cutoff = 0.35;
    for (long i = 0; i < length + 120; ++i) {
      low += cutoff * (saw(phase, dt) - low);
      cutoff = 0.06 + (cutoff - 0.06) * 0.9992;
      ring.add(static_cast<long>(step) * kStepSamples + i, 0.42 * gate(i, length) * low);
      phase += dt;
      if (phase >= 1.0) phase -= 1.0;
    }
  }
}

// The chord as a fast arpeggio, one note every 150 samples, plucked once
// every eighth note.
void play_arpeggio(Ring& ring) {
  constexpr int kSwitch = kStepSamples / 6;
  for (int step = 0; step < kSteps; step += 2) {
    const int* chord = kChord[step / 16];
    const long length = kStepSamples * 2 - 120;
    double phase = 0.0, level = 1.0;
    for (long i = 0; i < length + 120; ++i) {
      const double dt = note_hz(chord[(i / kSwitch) % 3]) / kRate;
      const double v = pulse(phase, dt, 0.5);
      ring.add(static_cast<long>(step) * kStepSamples + i, 0.12 * gate(i, length) * level * v);
      level *= 0.99965;
      phase += dt;
      if (phase >= 1.0) phase -= 1.0;
    }
  }
}

// The lead: two slightly detuned pulse waves, vibrato after the attack, and
// a dotted-eighth echo that feeds back, kept on its own ring.
void play_lead(Ring& ring) {
  Ring dry;
  const auto& notes = kLead;
  for (const Note& n : notes) {
    const long length = static_cast<long>(n.length) * kStepSamples - 150;
    double pa = 0.0, pb = 0.3;
    double level = 1.0;
    for (long i = 0; i < length + 120; ++i) {
      const double vibrato = i > 1200 ? 1.0 + 0.005 * sine(i * 5.5 / kRate) : 1.0;
      const double dta = note_hz(n.pitch) * vibrato / kRate;
      const double dtb = dta * 1.004;
      const double v = 0.6 * pulse(pa, dta, 0.25) + 0.4 * pulse(pb, dtb, 0.5);
      dry.add(static_cast<long>(n.step) * kStepSamples + i, 0.30 * gate(i, length) * level * v);
      level = 0.7 + (level - 0.7) * 0.9997;
      pa += dta;
      if (pa >= 1.0) pa -= 1.0;
      pb += dtb;
      if (pb >= 1.0) pb -= 1.0;
    }
  }
  // Echo around the ring: two turns, so that the second holds the echoes
  // that the loop's end sends into its start.
  constexpr long kDelay = 3 * kStepSamples;
  constexpr double kFeedback = 0.33;
  std::vector<double> wet(kLoopSamples, 0.0);
  for (long n = 0; n < 2L * kLoopSamples; ++n) {
    const std::size_t i = static_cast<std::size_t>(n % kLoopSamples);
    const std::size_t j = static_cast<std::size_t>((n + kLoopSamples - kDelay) % kLoopSamples);
    wet[i] = dry.s[i] + kFeedback * wet[j];
  }
  for (long n = 0; n < kLoopSamples; ++n) ring.add(n, wet[static_cast<std::size_t>(n)]);
}

// White noise from a fixed linear congruential generator, -1..1.
struct Noise {
  std::uint32_t state = 0x4B455354;
  double next() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
  }
};

void play_drums(Ring& ring) {
  Noise noise;
  for (int step = 0; step < kSteps; ++step) {
    const char hit = kDrums[step / 16][step % 16];
    const long at = static_cast<long>(step) * kStepSamples;
    if (hit == 'k') {
      // A sine falling from 160 Hz to 45 Hz, the thump of a bass drum.
      double phase = 0.0, sweep = 1.0, level = 1.0;
      for (long i = 0; i < 2400; ++i) {
        const double v = sine(phase) * level * (i < 16 ? i / 16.0 : 1.0);
        ring.add(at + i, 0.85 * v);
        phase += (45.0 + 115.0 * sweep) / kRate;
        sweep *= 0.9982;
        level *= 0.9988;
      }
    } else if (hit == 's') {
      // Noise with a short tone under it.
      double phase = 0.0, level = 1.0, tone = 1.0, low = 0.0;
      for (long i = 0; i < 2600; ++i) {
        low += 0.6 * (noise.next() - low);
        const double v = 0.75 * low * level + 0.45 * sine(phase) * tone;
        ring.add(at + i, 0.55 * v);
        phase += 185.0 / kRate;
        level *= 0.9978;
        tone *= 0.9960;
      }
    } else if (hit == 'h' || hit == 'o') {
      // High-passed noise: the difference of successive values.
      const double decay = hit == 'h' ? 0.9900 : 0.9975;
      double level = 1.0, last = 0.0;
      for (long i = 0; i < 1600; ++i) {
        const double n = noise.next();
        ring.add(at + i, 0.12 * (n - last) * level);
        last = n;
        level *= decay;
      }
    }
  }
}

}  // namespace

Bytes make_music() {
  Ring ring;
  play_bass(ring);
  play_arpeggio(ring);
  play_lead(ring);
  play_drums(ring);

  double peak = 0.0;
  for (double v : ring.s) peak = std::max(peak, std::abs(v));
  // The loudest sample reaches 112 of the 127 steps each side of silence.
  const double scale = peak > 0.0 ? 112.0 / peak : 0.0;
  Bytes samples(kLoopSamples);
  for (int i = 0; i < kLoopSamples; ++i)
    samples[i] = static_cast<std::uint8_t>(128 + std::lround(ring.s[i] * scale));
  return samples;
}

Bytes make_voc() {
  Bytes sound = {kVocTimeConstant, 0};  // 8-bit unsigned
  const Bytes samples = make_music();
  sound.insert(sound.end(), samples.begin(), samples.end());
  // Header, a repeat for ever of the sound block, the end of the data.
  Bytes out = formats::voc_header();
  for (const Bytes& block : {formats::voc_block(formats::kVocRepeat, {0xFF, 0xFF}),
                             formats::voc_block(formats::kVocSoundData, sound),
                             formats::voc_block(formats::kVocEndRepeat, {})}) {
    out.insert(out.end(), block.begin(), block.end());
  }
  out.push_back(formats::kVocEnd);
  return out;
}

}  // namespace assets
