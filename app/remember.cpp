// What the game remembers for the player between starts and across a
// library's changes: the volume and the last song played (read once at start,
// kept while playing), and the fingerprints that let a best follow its song
// to a new name or folder. The game's own play code knows nothing of this:
// it is read off the play state and the sound object once a pass, so a new
// command or key never has to remember to tell anyone.

#include <chrono>

#include "app/Core.h"
#include "audio/Audio.h"
#include "diag/ErrorHandler.h"
#include "game/screens.h"

namespace {

// How long the menu must rest on a song before its fingerprint is asked for:
// scrolling past a thousand songs reads none of them, and the first picture
// of a start is not kept waiting by a read.
constexpr double kRestBeforePrint = 0.25;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void Core::rememberAtStart() {
    settings = settingsKeeper.load();
    if (settings.hasVolume) {
        audio.volume = settings.volume;
    }
    volumeAtStart = audio.volume;
    volumeSeen = audio.volume;
    if (settings.hasLastSong) {
        const std::vector<std::string>& songs = play.musicList;
        for (std::size_t i = 0; i < songs.size(); ++i) {
            if (songs[i] == settings.lastSong) {
                play.selectedSong = static_cast<int>(i);
                break;
            }
        }
    }
}

Settings Core::settingsNow() const {
    // What this run set, and nothing else: another copy of the game may have
    // changed the others since they were read. The sound object's own 1.01
    // at construction is no setting of the player's.
    Settings now;
    if (audio.volume != volumeAtStart) {
        now.hasVolume = true;
        now.volume = audio.volume;
    }
    if (!play.playingSong.empty()) {
        now.hasLastSong = true;
        now.lastSong = play.playingSong;
    }
    return now;
}

void Core::followPlayer() {
    const double now = steadySeconds();
    // The settings are gathered only once the volume or the song played has
    // changed, and handed over when the keeper takes them.
    if (audio.volume != volumeSeen || play.playingSong != songSeen) {
        volumeSeen = audio.volume;
        songSeen = play.playingSong;
        settingsChanged = true;
    }
    if (settingsChanged && settingsKeeper.takesChanges(now)) {
        settingsKeeper.keep(settingsNow(), now);
        settingsChanged = false;
    }
    settingsKeeper.logOutcomes();

    // The song played, and the song the menu stops on, get their fingerprints
    // taken, each once a run.
    if (!play.playingSong.empty() && play.playingSong != playedAsked) {
        playedAsked = play.playingSong;
        if (play.songPrints.count(playedAsked) == 0) {
            songPrints.want(playedAsked, audio.songPath, true);
        }
    }
    const int selected = play.selectedSong;
    if (play.inMenu && selected >= 0 && static_cast<std::size_t>(selected) < play.musicList.size()) {
        const std::size_t at = static_cast<std::size_t>(selected);
        const std::string& song = play.musicList[at];
        if (song != restingOn) {
            restingOn = song;
            restingSince = now;
        }
        if (song != printAsked && now - restingSince >= kRestBeforePrint) {
            printAsked = song;
            if (play.songPrints.count(song) == 0) {
                songPrints.want(song,
                                at < play.songFiles.size() ? play.songFiles[at]
                                                           : std::string(plat::kMusicFolder) + "/" + song,
                                false);
            }
        }
    }
    for (SongPrints::Taken& taken : songPrints.take()) {
        if (taken.print == 0) {
            errorHandler.log("No fingerprint for %s: %s", taken.song.c_str(), taken.error.c_str());
        }
        takePrint(play, taken.song, taken.print, taken.earlier);
    }
}
