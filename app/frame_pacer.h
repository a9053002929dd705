#pragma once

// Keeps the main loop from presenting more pictures than the display shows,
// where the driver does not wait for the refresh itself (a software renderer,
// a virtual display, a driver that ignores the swap interval): there every
// swap returns at once and the loop would draw hundreds of pictures a second
// nobody sees, a whole core's worth.

class FramePacer {
public:
    // `refreshHz` 0 (unknown) is taken as 60.
    explicit FramePacer(double refreshHz = 0.0);

    // At the end of a pass that presented, the time now in seconds (any
    // steady clock): how many seconds to sleep before the next pass starts.
    double afterPass(double now);

    double period() const { return period_; }
    // Whether the passes are being paced (the driver was seen not to wait).
    bool pacing() const { return quickPasses_ >= kPacingFrom; }

private:
    // A pass that takes less than this share of a period did not wait for
    // the refresh.
    static constexpr double kQuickShare = 0.75;
    // A run of quick passes turns pacing on, of slow ones off: one slow pass
    // (a song loading) or a few quick ones change nothing.
    static constexpr int kPacingFrom = 4;
    static constexpr int kMostCounted = 8;

    double period_;
    double passStart_ = -1.0;  // when the pass now ending started; < 0 before the first
    int quickPasses_ = 0;      // quick passes counted up, slow ones down, within [0, kMostCounted]
};
