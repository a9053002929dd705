// The mix carried to a graph's rate: exactly the frames each cycle asks
// for, a second of mix for each second heard, and a tone unchanged by it.

#include "audio/engine/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr std::uint32_t kMix = 48000;

// The source: a sine of `hz` on the left and a quieter cosine on the
// right, frame after frame, counting what was taken.
struct ToneSource {
    double hz = 1000.0;
    std::int64_t taken = 0;
    void operator()(float* at, int frames) {
        for (int i = 0; i < frames; ++i, ++taken) {
            const double angle = 2.0 * kPi * hz * static_cast<double>(taken) / kMix;
            at[2 * i] = static_cast<float>(0.5 * std::sin(angle));
            at[2 * i + 1] = static_cast<float>(0.25 * std::cos(angle));
        }
    }
};

// Whatever the graph's rate and cycle, each cycle takes the mix its length
// holds at 48 kHz, give or take the frame the rounding carries, and the
// mix taken keeps pace with the time heard: no drift over seconds.
TEST(RateConverter, TakesASecondOfMixForEachSecondAtTheGraphsRate) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t cycle;
    };
    const Case cases[] = {{44100, 1024}, {44100, 128}, {96000, 256}, {32000, 1024}, {22050, 333}, {48000, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.cycle) + " frames");
        snd::RateConverter converter;
        converter.configure(kMix, c.rate, 8192);
        ToneSource source;
        std::vector<float> out(2 * static_cast<std::size_t>(c.cycle));
        std::int64_t heard = 0;
        std::int64_t aheadAtOneSecond = -1;
        for (int cycle = 0; heard < 5 * static_cast<std::int64_t>(c.rate); ++cycle) {
            const std::int64_t before = source.taken;
            const std::uint32_t told = converter.framesToPull(c.cycle);
            converter.convert(out.data(), c.cycle, source);
            ASSERT_EQ(source.taken - before, told);
            heard += c.cycle;
            if (cycle > 0) {
                const double exact = static_cast<double>(c.cycle) * kMix / c.rate;
                ASSERT_GE(source.taken - before, std::floor(exact)) << "cycle " << cycle;
                ASSERT_LE(source.taken - before, std::ceil(exact)) << "cycle " << cycle;
            }
            // What the mix is ahead of the frames heard: the filter's reach, and no more as time goes on.
            const std::int64_t ahead = source.taken - heard * kMix / c.rate;
            EXPECT_GE(ahead, 0);
            if (aheadAtOneSecond < 0 && heard >= static_cast<std::int64_t>(c.rate)) {
                aheadAtOneSecond = ahead;
            }
        }
        EXPECT_LE(aheadAtOneSecond, 64) << "the filter reaches that far ahead";
        EXPECT_NEAR(static_cast<double>(source.taken - heard * kMix / c.rate), static_cast<double>(aheadAtOneSecond), 1.0);
    }
}

// A tone within the band comes out as the same tone at the graph's rate,
// sample for sample, from its first frame on; one past the lower rate's
// band does not fold back into it.
TEST(RateConverter, ToneComesOutUnchangedAtTheGraphsRate) {
    struct Case {
        std::uint32_t rate;
        double hz;
        bool passes;
    };
    const Case cases[] = {{44100, 1000.0, true}, {44100, 15000.0, true}, {96000, 1000.0, true},
                          {32000, 5000.0, true}, {22050, 440.0, true},   {32000, 20000.0, false},
                          {44100, 23500.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, a tone of " + std::to_string(c.hz));
        snd::RateConverter converter;
        constexpr std::uint32_t kCycle = 700;  // no divisor of any rate here
        converter.configure(kMix, c.rate, kCycle);
        ToneSource source{c.hz};
        std::vector<float> out(2 * kCycle);
        double worst = 0.0;
        double loudest = 0.0;
        for (std::int64_t done = 0; done < c.rate; done += kCycle) {
            converter.convert(out.data(), kCycle, source);
            for (std::uint32_t i = 0; i < kCycle; ++i) {
                const double angle = 2.0 * kPi * c.hz * static_cast<double>(done + i) / c.rate;
                const double left = c.passes ? 0.5 * std::sin(angle) : 0.0;
                const double right = c.passes ? 0.25 * std::cos(angle) : 0.0;
                // The tone starts from silence: the first frames ring in.
                if (done + i >= 200) {
                    worst = std::max({worst, std::fabs(out[2 * i] - left), std::fabs(out[2 * i + 1] - right)});
                }
                loudest = std::max(loudest, static_cast<double>(std::fabs(out[2 * i])));
            }
        }
        EXPECT_LT(worst, 1e-4) << "loudest " << loudest;
    }
}

}  // namespace
