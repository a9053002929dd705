#include "audio/engine/rate_converter.h"

#include <cmath>
#include <numeric>

namespace snd {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Zero crossings of the sinc on each side, and the cut-off as a share of
// the lower rate's Nyquist frequency: at 44.1 kHz the band is flat to
// 17 kHz and what lies past 22 kHz is 80 dB down.
constexpr double kZeros = 24.0;
constexpr double kCutoff = 0.9;
constexpr double kKaiserBeta = 8.6;

// The modified Bessel function of order zero, which shapes Kaiser's window.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50 && term > sum * 1e-17; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

}  // namespace

void RateConverter::configure(std::uint32_t from, std::uint32_t to, std::uint32_t maxOut) {
    from_ = from;
    to_ = to;
    maxOut_ = maxOut;
    const std::uint64_t common = std::gcd(from, to);
    step_ = from / common;
    den_ = to / common;
    const double cut = std::min(1.0, static_cast<double>(to) / from) * kCutoff;
    half_ = static_cast<int>(std::ceil(kZeros / cut));
    const int taps = 2 * half_;
    table_.assign(static_cast<std::size_t>(kPhases + 1) * taps, 0.0f);
    const double edge = besselI0(kKaiserBeta);
    std::vector<double> weights(taps);
    for (int phase = 0; phase <= kPhases; ++phase) {
        float* row = table_.data() + static_cast<std::size_t>(phase) * taps;
        double sum = 0.0;
        for (int m = 0; m < taps; ++m) {
            // How far input frame m lies before the output frame's place.
            const double x = static_cast<double>(phase) / kPhases + half_ - 1 - m;
            const double r = x / half_;
            const double window = std::fabs(r) < 1.0 ? besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / edge : 0.0;
            const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * cut * x) / (kPi * cut * x);
            weights[m] = sinc * window;
            sum += weights[m];
        }
        for (int m = 0; m < taps; ++m) {
            row[m] = static_cast<float>(weights[m] / sum);
        }
    }
    const std::uint64_t most = static_cast<std::uint64_t>(maxOut) * step_ / den_ + 2 * half_ + 4;
    held_.assign(2 * most, 0.0f);
    // Silence before the first frame, so that the first output frame sits on it.
    heldFrames_ = static_cast<std::uint32_t>(half_ - 1);
    at_ = heldFrames_;
    frac_ = 0;
}

std::uint32_t RateConverter::framesToPull(std::uint32_t out) const {
    if (out == 0 || den_ == 0) {
        return 0;
    }
    const std::uint64_t last = at_ + (frac_ + (out - 1) * step_) / den_;
    const std::uint64_t needed = last + half_ + 1;
    return needed > heldFrames_ ? static_cast<std::uint32_t>(needed - heldFrames_) : 0;
}

void RateConverter::run(float* into, std::uint32_t out) {
    const int taps = 2 * half_;
    for (std::uint32_t k = 0; k < out; ++k) {
        const double place = static_cast<double>(frac_) * kPhases / static_cast<double>(den_);
        const int phase = static_cast<int>(place);
        const float share = static_cast<float>(place - phase);
        const float* near = table_.data() + static_cast<std::size_t>(phase) * taps;
        const float* far = near + taps;
        const float* in = held_.data() + 2 * static_cast<std::size_t>(at_ + 1 - half_);
        float left = 0.0f;
        float right = 0.0f;
        for (int m = 0; m < taps; ++m) {
            const float weight = near[m] + share * (far[m] - near[m]);
            left += weight * in[2 * m];
            right += weight * in[2 * m + 1];
        }
        into[2 * k] = left;
        into[2 * k + 1] = right;
        frac_ += step_;
        at_ += static_cast<std::uint32_t>(frac_ / den_);
        frac_ %= den_;
    }
    // Only the frames the next output frame's taps reach back to are kept.
    const std::uint32_t behind = at_ + 1 - static_cast<std::uint32_t>(half_);
    std::memmove(held_.data(), held_.data() + 2 * static_cast<std::size_t>(behind),
                 2 * sizeof(float) * (heldFrames_ - behind));
    heldFrames_ -= behind;
    at_ -= behind;
}

}  // namespace snd
