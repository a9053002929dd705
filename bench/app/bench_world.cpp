/*
 * Builds benchmark fixtures. Folder is a temporary resource tree with generated assets.
 * gameWithSong creates one Game per process, adds an Ogg three-lane song to its folder and starts
 * the game in-process, or records in error why it could not.
 */
#include "bench/app/bench_world.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/support/game_start.h"
#include "tests/support/lane_song.h"

namespace benchworld {

namespace fs = std::filesystem;

namespace {
testworld::WorldOptions generatedTree() {
    testworld::WorldOptions options;
    options.generatedAssets = true;
    return options;
}
}  // namespace

Folder::Folder() : TempResources("app-bench", generatedTree()) {}

Game& gameWithSong(double seconds, const char* commandLine) {
    // Initialised only on the first call, so later calls get the same Game and their arguments
    // have no effect.
    static Game* made = [&] {
        auto* game = new Game;
        if (std::getenv("DISPLAY") == nullptr) {
            game->error = "needs an X display (DISPLAY is unset)";
        } else if (!game->folder.ready() ||
                   !game->folder.addSong("Bench.ogg", fixtures::AudioFormat::Ogg, fixtures::threeLaneSong(seconds))) {
            game->error = game->folder.error();
        } else {
            // The game starts from the folder as its working directory.
            fs::current_path(game->folder.path());
            // The last argument 0 keeps any SDL_AUDIODRIVER already set.
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            // What a pass costs, not how long it waits for the display.
            setenv("REDAVAVE_UNCAPPED", "1", 1);
            game->core = fixtures::startGameInProcess(commandLine);
            if (game->core == nullptr) {
                game->error = "the game window could not be made";
            }
        }
        return game;
    }();
    return *made;
}

}  // namespace benchworld
