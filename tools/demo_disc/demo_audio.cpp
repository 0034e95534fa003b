// A chord progression (C, G, Am, F) at 100 beats a minute: a soft pad of the
// chord, a plucked arpeggio in eighth notes an octave up, alternating between
// the channels, and a round bass note on every beat. Fades in and out.
#include "tools/demo_disc/demo_audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kBeat = 26460;  // 0.6 s
constexpr std::size_t kEighth = kBeat / 2;
constexpr std::size_t kBar = kBeat * 4;
constexpr double kPi = 3.14159265358979323846;

// MIDI note numbers of each chord: root, third, fifth.
constexpr std::array<std::array<int, 3>, 4> kChords = {{{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}}};
constexpr std::array<int, 8> kArpeggio = {0, 1, 2, 1, 0, 2, 1, 2};

double Frequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A sine wave table read with linear interpolation: cheap and the same everywhere.
struct SineTable {
    std::vector<double> values;
    SineTable() : values(4097) {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(2 * kPi * double(i) / 4096.0);
    }
    double At(double phase) const  // phase in cycles
    {
        double x = (phase - std::floor(phase)) * 4096.0;
        std::size_t i = std::size_t(x);
        return values[i] + (values[i + 1] - values[i]) * (x - double(i));
    }
};

double Pluck(const SineTable& sine, double freq, double t) {
    double env = std::exp(-t * 5.0) * (t < 0.005 ? t / 0.005 : 1.0);
    return env * (sine.At(freq * t) + 0.35 * sine.At(2 * freq * t) + 0.1 * sine.At(3 * freq * t));
}

double Pad(const SineTable& sine, const std::array<int, 3>& chord, double t, double inBar) {
    double swell = std::min(1.0, inBar / 0.4) * (0.75 + 0.25 * sine.At(0.25 * t));
    double sum = 0;
    for (int note : chord) sum += sine.At(Frequency(note - 12) * t);
    return swell * sum / 3.0;
}

double Bass(const SineTable& sine, int root, double sinceBeat) {
    double env = std::exp(-sinceBeat * 3.0) * (sinceBeat < 0.01 ? sinceBeat / 0.01 : 1.0);
    return env * sine.At(Frequency(root - 24) * sinceBeat);
}

}  // namespace

void SynthesiseDemoAudio(std::int16_t* samples, std::size_t frames) {
    SineTable sine;
    double fadeOut = 3.0 * kRate;
    for (std::size_t n = 0; n < frames; ++n) {
        double t = double(n) / kRate;
        const std::array<int, 3>& chord = kChords[(n / kBar) % kChords.size()];
        std::size_t eighth = n / kEighth;
        double sinceNote = double(n % kEighth) / kRate;
        int arpNote = chord[std::size_t(kArpeggio[eighth % kArpeggio.size()])] + 12;
        double pluck = Pluck(sine, Frequency(arpNote), sinceNote);
        double pad = Pad(sine, chord, t, double(n % kBar) / kRate);
        double bass = Bass(sine, chord[0], double(n % kBeat) / kRate);
        double pan = (eighth % 2) ? 0.3 : 0.7;
        double fade = std::min({1.0, t / 1.0, double(frames - n) / fadeOut});
        double left = fade * (0.22 * pad + 0.30 * pluck * (1 - pan) * 2 + 0.35 * bass);
        double right = fade * (0.22 * pad + 0.30 * pluck * pan * 2 + 0.35 * bass);
        samples[2 * n] = std::int16_t(std::lround(std::clamp(left, -1.0, 1.0) * 30000.0));
        samples[2 * n + 1] = std::int16_t(std::lround(std::clamp(right, -1.0, 1.0) * 30000.0));
    }
}
