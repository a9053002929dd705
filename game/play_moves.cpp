// Starting, restarting and stopping a song: what each does to the ship's
// score, the course and the sound, in one place below the input code.

#include "game/play_moves.h"

#include <cstddef>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "diag/ErrorHandler.h"
#include "game/Player.h"
#include "game/carClass.h"
#include "platform/music_folder.h"

void playSelected(PlayState& play) {
    const std::vector<std::string>& musicList = play.musicList;
    const int selectedSong = play.selectedSong;
    // With an empty music folder there is nothing to start: the menu stays.
    if (selectedSong < 0 || static_cast<std::size_t>(selectedSong) >= musicList.size()) {
        errorHandler.log("No song to play: %s holds no playable file", plat::kMusicFolder);
        return;
    }
    // Songs open by their whole path, which in a deep library can be far
    // longer than a bare name, so no fixed buffer holds it.
    const std::size_t song = static_cast<std::size_t>(selectedSong);
    const std::string Dest =
        song < play.songFiles.size() ? play.songFiles[song] : std::string(plat::kMusicFolder) + "/" + musicList[song];
    // A song that did not start has no best to keep.
    play.playingSong = audio.playSong(Dest.c_str()) ? musicList[song] : std::string();
    play.inMenu = false;
    player.resetPoints();
}

void restartSong(PlayState& play) {
    player.resetPoints();
    audio.replaySong();
    play.comboBonus = 0;
    cars.deactivateAll();
    if (play.paused) {
        play.paused = false;
    }
}

void returnToMenu(PlayState& play) {
    player.resetPoints();
    cars.deactivateAll();
    play.comboBonus = 0;
    audio.stopSong();
    play.inMenu = true;
    play.songEnd.shown = false;  // a stopped song has no score to keep
}
