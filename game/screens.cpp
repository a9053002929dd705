#include "game/screens.h"

#include <algorithm>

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

namespace {

// The best of the same song under another name: the highest of those with
// this fingerprint, or with the one an older game took of it, whose name no
// longer stands in the song list (left for the present one). One still there
// may be another song that only begins alike: it is matched once its own
// present fingerprint is taken.
const BestScores::Entry* sameSong(const PlayState& play, std::uint64_t print, std::uint64_t earlier) {
    const BestScores::Entry* best = play.bestScores.findByPrint(print);
    if (earlier == 0) {
        return best;
    }
    const std::vector<std::string>& songs = play.musicList;
    for (const BestScores::Entry& entry : play.bestScores.entries()) {
        if (entry.print == earlier && (best == nullptr || entry.score > best->score) &&
            std::find(songs.begin(), songs.end(), entry.song) == songs.end()) {
            best = &entry;
        }
    }
    return best;
}

}  // namespace

void takePrint(PlayState& play, const std::string& song, std::uint64_t print, std::uint64_t earlier) {
    play.songPrints[song] = print;
    if (print == 0) {
        return;
    }
    const int* own = play.bestScores.find(song);
    // A best kept before fingerprints were, or before they held the length: it gets this one.
    if (own != nullptr && play.bestScores.notePrint(song, print, earlier)) {
        play.unsavedBests.push_back({song, *own, print, false, {}});
    }
    const BestScores::Entry* same = sameSong(play, print, earlier);
    if (same == nullptr || (own != nullptr && same->score <= *own)) {
        return;
    }
    // The same audio under another name (renamed, moved or retagged): its
    // best is this song's, kept under the name it now has at once. A song
    // played while its fingerprint was still being taken may have set a
    // lower best meanwhile: the higher counts, on the Score menu too.
    // A name gone from the song list leaves its line to the new one, when
    // that holds its fingerprint (not an older game's form).
    const int score = same->score;
    std::string sameAs(same->song);
    const std::vector<std::string>& songs = play.musicList;
    const bool gone = same->print == print && std::find(songs.begin(), songs.end(), sameAs) == songs.end();
    play.bestScores.offer(song, score, print);
    if (gone) {
        play.bestScores.dropMoved(sameAs, song, print);
    }
    play.unsavedBests.push_back({song, score, print, false, std::move(sameAs), gone});
    PlayState::SongEnd& end = play.songEnd;
    if (end.shown && end.song == song && score > end.best) {
        end.newBest = false;
        end.notKept = false;
        end.best = score;
    }
}
