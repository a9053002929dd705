// What a song's fingerprint costs: five-minute songs in mp3, flac and ogg,
// the time to take each one's fingerprint and how many bytes of the file it
// reads against the file's size (the songs sit in the page cache, as a song
// just picked in the menu does after its first read).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/engine/sound.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_resources.h"

namespace {

using fixtures::AudioFormat;
namespace fs = std::filesystem;

// Five minutes of a chord of eight partials that never repeats exactly, so
// that flac cannot shrink it to next to nothing as it does a pure tone.
struct Songs {
    Songs() : root(testworld::makeTempFolder("fingerprint-bench")) {
        const auto chord = [](int part) {
            std::vector<fixtures::Sine> sines;
            for (int i = 0; i < 8; ++i) {
                sines.push_back({55.0 * (i + 1) * (1.0 + 0.0137 * part) + 3.1 * i, 0.06});
            }
            return fixtures::mixture(sines, 10.0);
        };
        fixtures::ToneSong song = chord(0);
        for (int part = 1; part < 30; ++part) {
            song.then(chord(part));
        }
        for (AudioFormat format : {AudioFormat::Mp3, AudioFormat::Flac, AudioFormat::Ogg}) {
            const fs::path path = root / (std::string("song.") + fixtures::extension(format));
            std::string error;
            if (!fixtures::writeSong(path.string(), format, song, &error)) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
                std::exit(1);
            }
        }
    }
    ~Songs() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path path(AudioFormat format) const { return root / (std::string("song.") + fixtures::extension(format)); }
    fs::path root;
};

Songs& songs() {
    static Songs instance;
    return instance;
}

void BM_Fingerprint(benchmark::State& state) {
    const AudioFormat format = static_cast<AudioFormat>(state.range(0));
    const std::string path = songs().path(format).string();
    snd::Fingerprint print;
    if (snd::fingerprint(path.c_str(), &print) != snd::OK) {  // also loads FFmpeg and fills the page cache
        state.SkipWithError("no fingerprint");
        return;
    }
    for (auto _ : state) {
        snd::fingerprint(path.c_str(), &print);
        benchmark::DoNotOptimize(print.value);
    }
    state.SetLabel(fixtures::extension(format));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    state.counters["bytes_read"] = static_cast<double>(print.bytesRead);
    state.counters["packets"] = static_cast<double>(print.packets);
}
BENCHMARK(BM_Fingerprint)
    ->Arg(static_cast<int>(AudioFormat::Mp3))
    ->Arg(static_cast<int>(AudioFormat::Flac))
    ->Arg(static_cast<int>(AudioFormat::Ogg))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
