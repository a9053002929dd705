#pragma once

// The mix at another rate than its own, for a PipeWire library that hands
// the graph the stream's frames as they are, whatever rate the graph runs at:
// there a 48 kHz mix on a 44.1 kHz graph plays 9 % slow and low.
//
// Band-limited interpolation: each output frame is a windowed sinc over the
// input frames around its exact place, which advances by from/to input
// frames a frame in whole numbers (no drift however long the song). The
// sinc is tabled at kPhases places between two input frames and
// interpolated between them; each row sums to one, so a steady level stays
// exactly where it was. The filter cuts below the lower rate's Nyquist
// frequency, so that going down nothing folds back into the audible band.
//
// Made for a real-time callback: configure() allocates; convert() neither
// allocates, locks nor waits, and gives exactly the frames asked for,
// pulling from the mix just the frames they need.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace snd {

class RateConverter {
public:
    // Stereo frames at `from` Hz into frames at `to` Hz, at most `maxOut` a
    // call. Starts afresh, as if silence had come before.
    void configure(std::uint32_t from, std::uint32_t to, std::uint32_t maxOut);

    std::uint32_t inRate() const { return from_; }
    std::uint32_t outRate() const { return to_; }
    std::uint32_t maxOut() const { return maxOut_; }

    // How many input frames the next `out` output frames take from the
    // source, beyond the ones held from earlier calls.
    std::uint32_t framesToPull(std::uint32_t out) const;

    // Exactly `out` frames (at most maxOut()) into `into`, interleaved
    // stereo; `pull(float* at, int frames)` writes the input frames they
    // need there, as many as framesToPull(out) said.
    template <typename Pull>
    void convert(float* into, std::uint32_t out, Pull&& pull) {
        out = std::min(out, maxOut_);
        const std::uint32_t more = framesToPull(out);
        if (more > 0) {
            pull(held_.data() + 2 * static_cast<std::size_t>(heldFrames_), static_cast<int>(more));
            heldFrames_ += more;
        }
        run(into, out);
    }

private:
    void run(float* into, std::uint32_t out);

    static constexpr int kPhases = 512;

    std::uint32_t from_ = 0;
    std::uint32_t to_ = 0;
    std::uint32_t maxOut_ = 0;
    // Each output frame moves `step_ / den_` input frames on.
    std::uint64_t step_ = 0;
    std::uint64_t den_ = 1;
    int half_ = 0;              // taps on each side of the output frame's place
    std::vector<float> table_;  // (kPhases + 1) rows of 2 * half_ taps
    std::vector<float> held_;   // input frames not yet left behind, interleaved
    std::uint32_t heldFrames_ = 0;
    // The next output frame's place: input frame `at_` of held_, and
    // `frac_ / den_` of the way to the next.
    std::uint32_t at_ = 0;
    std::uint64_t frac_ = 0;
};

}  // namespace snd
