// Measures on rendered 16-bit stereo frames: level in dB, the strength of one frequency
// (Goertzel), the strongest frequency in a range, and which channel leads.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace qelt::testing
{

// One channel (0 left, 1 right) of interleaved stereo frames, as floats.
inline std::vector<double> channel(const std::vector<int16_t>& frames, int c)
{
    std::vector<double> out(frames.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = frames[2 * i + std::size_t(c)] / 32768.0;
    return out;
}

inline double rmsDb(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x)
        sum += v * v;
    return 10.0 * std::log10(sum / double(x.size()) + 1e-20);
}

// The power of frequency f (Hz) in x sampled at rate.
inline double goertzel(const std::vector<double>& x, double f, double rate)
{
    const double w = 2.0 * M_PI * f / rate, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x)
    {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency between low and high, in steps of step Hz.
inline double peakFrequency(const std::vector<double>& x, double low, double high, double step, double rate)
{
    double best = low, bestPower = -1;
    for (double f = low; f <= high; f += step)
        if (const double p = goertzel(x, f, rate); p > bestPower)
            bestPower = p, best = f;
    return best;
}

// The lag (frames) at which a matches b best: positive when b leads (a is b delayed).
inline int bestLag(const std::vector<double>& a, const std::vector<double>& b, int maxLag)
{
    int best = 0;
    double bestSum = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0;
        for (std::size_t i = std::size_t(maxLag); i + std::size_t(maxLag) < a.size(); ++i)
            sum += a[i] * b[std::size_t(int(i) - lag)];
        if (sum > bestSum)
            bestSum = sum, best = lag;
    }
    return best;
}

} // namespace qelt::testing
