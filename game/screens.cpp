#include "game/screens.h"

#include "audio/Audio.h"
#include "game/Player.h"
#include "game/carClass.h"

void updateScreens(PlayState& play) {
    // A pause taken in the song's last frame is dropped with the song, so the
    // menu is never also the pause screen.
    if (!play.inMenu && audio.songFinished() && cars.allInactive()) {
        play.firstMenu = false;
        play.inMenu = true;
        play.paused = false;
        keepBest(play, player.getPoints());
    }

    if (play.paused || play.inMenu) {
        if (play.menuFade < 0.6f) {
            play.menuFade += 0.1f;
        } else {
            play.menuFade = 0.7f;
        }
    } else {
        play.menuFade = 0.0f;
    }
}

void keepBest(PlayState& play, int points) {
    PlayState::SongEnd& end = play.songEnd;
    end = PlayState::SongEnd();
    if (play.playingSong.empty()) {
        return;
    }
    end.shown = true;
    end.song = play.playingSong;
    const auto known = play.songPrints.find(play.playingSong);
    const std::uint64_t print = known != play.songPrints.end() ? known->second : 0;
    end.newBest = play.bestScores.offer(play.playingSong, points, print);
    end.best = *play.bestScores.find(play.playingSong);
    if (end.newBest) {
        end.change = ++play.bestsSet;
        play.unsavedBests.push_back({play.playingSong, points, print, true, {}});
    } else if (play.bestScores.notePrint(play.playingSong, print)) {
        play.unsavedBests.push_back({play.playingSong, end.best, print, false, {}});
    }
}

void takePrint(PlayState& play, const std::string& song, std::uint64_t print) {
    play.songPrints[song] = print;
    if (print == 0) {
        return;
    }
    if (const int* best = play.bestScores.find(song)) {
        // A best kept before fingerprints were: it gets this one.
        if (play.bestScores.notePrint(song, print)) {
            play.unsavedBests.push_back({song, *best, print, false, {}});
        }
        return;
    }
    const BestScores::Entry* same = play.bestScores.findByPrint(print);
    if (same == nullptr) {
        return;
    }
    // The same audio under another name (renamed, moved or retagged): its
    // best is this song's, kept under the name it now has at once.
    const int score = same->score;
    std::string sameAs(same->song);
    play.bestScores.offer(song, score, print);
    play.unsavedBests.push_back({song, score, print, false, std::move(sameAs)});
}
