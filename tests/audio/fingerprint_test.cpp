// Songs' fingerprints on real files from real encoders: the same audio keeps
// its fingerprint through a new name, new tags and an added picture; different
// songs never share one; a long song is known by its first seconds and its
// length, a short one by all of it, and a file with no audio has none.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "audio/engine/sound.h"
#include "tests/audio/audio_test_support.h"

using fixtures::AudioFormat;
namespace fs = std::filesystem;

namespace {

std::uint64_t printOf(const std::string& path) {
    snd::Fingerprint print;
    EXPECT_EQ(snd::fingerprint(path.c_str(), &print), snd::OK) << path;
    EXPECT_NE(print.value, 0u) << path;
    return print.value;
}

// FFmpeg's command-line tool, as a tagger would do it: the audio packets
// copied as they are, the container and its tags written anew.
void runFfmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(Fingerprint, TheSameAudioRenamedMovedOrRetaggedKeepsItsFingerprint) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs FFmpeg's command-line tool (package ffmpeg)";
    }
    audiotest::TempDir dir;
    const std::string cover = dir.file("cover.png");
    runFfmpeg("-f lavfi -i color=c=red:s=64x64 -frames:v 1 '" + cover + "'");
    const struct {
        AudioFormat format;
        bool picture;  // FFmpeg writes no cover art into Ogg
    } cases[] = {{AudioFormat::Mp3, true}, {AudioFormat::Flac, true}, {AudioFormat::Ogg, false}};
    for (const auto& c : cases) {
        const std::string ext = fixtures::extension(c.format);
        SCOPED_TRACE(ext);
        const std::string original = audiotest::writeSong(dir, "song", c.format, fixtures::tone(440.0, 3.0));
        const std::uint64_t print = printOf(original);

        fs::create_directories(dir.file("Moved/Elsewhere"));
        const std::string moved = dir.file("Moved/Elsewhere/Renamed." + ext);
        fs::copy_file(original, moved);
        EXPECT_EQ(printOf(moved), print) << "renamed and moved";

        const std::string retagged = dir.file("retagged." + ext);
        runFfmpeg("-i '" + original + "' -map 0:a -c copy -metadata title='Another Title' -metadata artist=Someone '" +
                  retagged + "'");
        ASSERT_NE(fs::file_size(retagged), fs::file_size(original));
        EXPECT_EQ(printOf(retagged), print) << "new title and artist";

        if (c.picture) {
            const std::string pictured = dir.file("pictured." + ext);
            runFfmpeg("-i '" + retagged + "' -i '" + cover +
                      "' -map 0:a -map 1 -c copy -disposition:v attached_pic -metadata:s:v comment='Cover (front)' '" +
                      pictured + "'");
            ASSERT_GT(fs::file_size(pictured), fs::file_size(retagged));
            EXPECT_EQ(printOf(pictured), print) << "with cover art";
        }

        const std::string other = audiotest::writeSong(dir, "other", c.format, fixtures::tone(441.0, 3.0));
        EXPECT_NE(printOf(other), print) << "another song";
    }
}

TEST(Fingerprint, NoTwoOfAThousandShortSongsNorOfTheDemoSongsShareOne) {
    audiotest::TempDir dir;
    std::set<std::uint64_t> prints;
    constexpr int kSongs = 1000;
    for (int i = 0; i < kSongs; ++i) {
        // Neighbours a tenth of a hertz apart, some of them quiet, some silent at the start.
        fixtures::ToneSong song = i % 7 == 0 ? fixtures::silence(0.1) : fixtures::tone(50.0, 0.05);
        song.then(fixtures::tone(200.0 + 0.1 * i, 0.3, i % 3 == 0 ? 0.01 : 0.5));
        const AudioFormat format = i % 2 == 0 ? AudioFormat::Mp3 : AudioFormat::Ogg;
        const std::string path = audiotest::writeSong(dir, "song" + std::to_string(i), format, song);
        prints.insert(printOf(path));
        fs::remove(path);
    }
    EXPECT_EQ(prints.size(), static_cast<std::size_t>(kSongs));

    std::set<std::uint64_t> demo;
    const fs::path demoFolder = fs::path(REDAVAVE_RUN_DIR) / "resources/Music";
    int demoSongs = 0;
    for (const auto& entry : fs::directory_iterator(demoFolder)) {
        demo.insert(printOf(entry.path().string()));
        ++demoSongs;
    }
    EXPECT_GE(demoSongs, 3);
    EXPECT_EQ(demo.size(), static_cast<std::size_t>(demoSongs));
}

TEST(Fingerprint, ALongSongIsReadOnlyForItsFirstSecondsAShortOneWhole) {
    audiotest::TempDir dir;
    // 90 s and 95 s, alike for 35 s (a single and its extended version): the
    // packets past 30 s are not read, the lengths tell them apart. What the
    // game before lengths took of them is one and the same.
    fixtures::ToneSong start = fixtures::tone(330.0, 35.0);
    fixtures::ToneSong ending = start;
    const std::string first = audiotest::writeSong(dir, "long", AudioFormat::Flac, start.then(fixtures::tone(500.0, 55.0)));
    const std::string second =
        audiotest::writeSong(dir, "long2", AudioFormat::Flac, ending.then(fixtures::tone(700.0, 60.0)));
    snd::Fingerprint a, b;
    ASSERT_EQ(snd::fingerprint(first.c_str(), &a), snd::OK);
    ASSERT_EQ(snd::fingerprint(second.c_str(), &b), snd::OK);
    EXPECT_NE(a.value, b.value) << "another length, another song";
    EXPECT_EQ(a.earlier, b.earlier);
    EXPECT_NE(a.earlier, 0u);
    EXPECT_LT(a.bytesRead, static_cast<long long>(fs::file_size(first)) / 2) << a.bytesRead << " bytes read";

    // 2 s: every packet counts, the last one too.
    const std::string shortSong = audiotest::writeSong(dir, "short", AudioFormat::Mp3, fixtures::tone(330.0, 2.0));
    snd::Fingerprint whole;
    ASSERT_EQ(snd::fingerprint(shortSong.c_str(), &whole), snd::OK);
    EXPECT_GT(whole.packets, 70) << "about 38 mp3 frames a second";
    const std::string longer = audiotest::writeSong(dir, "short2", AudioFormat::Mp3,
                                                    fixtures::tone(330.0, 2.0).then(fixtures::tone(900.0, 0.5)));
    EXPECT_NE(printOf(longer), whole.value);
}

// The first 30 seconds are the stream's own, wherever its clock starts (an Ogg
// file cut from a radio stream starts far from 0): two songs of one length,
// alike for 10 s and different after, are two songs; a song has a print, the
// same wherever its clock starts.
TEST(Fingerprint, TheFirstSecondsAreCountedFromWhereTheStreamStarts) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs FFmpeg's command-line tool (package ffmpeg)";
    }
    audiotest::TempDir dir;
    fixtures::ToneSong alike = fixtures::tone(330.0, 10.0);
    fixtures::ToneSong other = alike;
    const std::string first = audiotest::writeSong(dir, "first", AudioFormat::Ogg, alike.then(fixtures::tone(500.0, 25.0)));
    const std::string second = audiotest::writeSong(dir, "second", AudioFormat::Ogg, other.then(fixtures::tone(700.0, 25.0)));
    for (const int offset : {0, 20, 100000}) {
        SCOPED_TRACE(offset);
        const auto startingAt = [&](const std::string& song) {
            const std::string moved = dir.file(std::to_string(offset) + "-" + fs::path(song).filename().string());
            runFfmpeg("-i '" + song + "' -c copy -output_ts_offset " + std::to_string(offset) + " '" + moved + "'");
            return moved;
        };
        const std::uint64_t print = printOf(startingAt(first));
        EXPECT_NE(print, printOf(startingAt(second)));
        EXPECT_EQ(print, printOf(first)) << "the same song on another clock";
    }
}

TEST(Fingerprint, AFileWithNoAudioHasNoneAndADamagedSongStillHasOne) {
    audiotest::TempDir dir;
    const std::string garbage = dir.file("garbage.mp3");
    std::ofstream(garbage, std::ios::binary) << std::string(20000, '\x5a');
    const std::string empty = dir.file("empty.ogg");
    std::ofstream(empty, std::ios::binary).flush();
    const struct {
        std::string path;
        snd::Result result;
    } none[] = {{garbage, snd::ERR_NOT_AUDIO}, {empty, snd::ERR_NOT_AUDIO}, {dir.file("gone.mp3"), snd::ERR_FILE_NOT_FOUND}};
    for (const auto& c : none) {
        SCOPED_TRACE(c.path);
        snd::Fingerprint print;
        EXPECT_EQ(snd::fingerprint(c.path.c_str(), &print), c.result);
        EXPECT_EQ(print.value, 0u);
    }

    // Noise over a stretch in the middle: what is left of the song is still known.
    const std::string damaged = audiotest::writeSong(dir, "damaged", AudioFormat::Mp3, fixtures::tone(440.0, 4.0));
    const std::uint64_t before = printOf(damaged);
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(fs::file_size(damaged) / 2));
        file << std::string(2048, '\x13');
    }
    const std::uint64_t after = printOf(damaged);
    EXPECT_NE(after, before);
}

}  // namespace
