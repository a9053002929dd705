// What shortening the selected song's name costs in each frame of the menu:
// a name within its cells, a long plain one, and names whose bytes run out
// before their cells (characters of three and four bytes, accents stacked on
// letters), where the cell count is halved down to the most whose bytes fit.
// The buffer is the print's, as the HUD gives it.

#include <benchmark/benchmark.h>

#include <string>

#include "text/glyph_text.h"

namespace {

std::string repeated(const char* character, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += character;
    }
    return text;
}

std::string accentedLetters() {
    std::string name;
    for (int letter = 0; letter < 26; ++letter) {
        name += "e" + repeated("\xCC\x81", 12);
    }
    return name + ".ogg";
}

void fit(benchmark::State& state, const std::string& name, std::size_t cells) {
    char out[502];
    for (auto _ : state) {
        benchmark::DoNotOptimize(fitToCells(name.c_str(), cells, out, sizeof out));
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(name.size());
}

void shortName(benchmark::State& state) { fit(state, "Artist - Title.ogg", 200); }
void longPlainName(benchmark::State& state) { fit(state, repeated("W", 300) + ".ogg", 200); }
void wideCharactersOnAWideScreen(benchmark::State& state) {
    fit(state, repeated("\xE6\x9D\xB1", 150) + repeated("\xF0\x9D\x90\x80", 146) + ".ogg", 200);
}
void stackedAccents(benchmark::State& state) { fit(state, accentedLetters(), 37); }

}  // namespace

BENCHMARK(shortName);
BENCHMARK(longPlainName);
BENCHMARK(wideCharactersOnAWideScreen);
BENCHMARK(stackedAccents);
BENCHMARK_MAIN();
