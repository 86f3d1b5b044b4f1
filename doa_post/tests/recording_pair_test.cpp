/*
 * Checks that resolve_pair turns the path of either half of a recording into an (audio, video)
 * pair, and that output names derive from the recording's path. The searches run on throwaway
 * folders of one-byte files, so names and existence decide the result, not media content. The
 * partner is first probed under the exact stem, then sought in the folder listing without regard
 * to case. When that fails, MissingPairError carries the message.
 */
#include "doa_post/recording_pair.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace tarkel::doa_post {
namespace {
namespace fs = std::filesystem;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

TEST(RecordingPair, FindsThePartnerExactFirstThenByListingInPreferenceOrder) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> files;
        std::initializer_list<const char*> folders;
        const char* given;
        const char* audio;
        const char* video;
    };
    // Several rows need a case-sensitive file system, as Take.AVI and take.avi must exist side by
    // side. In that row no TAKE.avi exists, so both names match through the listing, and 'T'
    // (0x54) sorts before 't' (0x74), which picks Take.AVI.
    const Case cases[] = {
        {"video given", {"take.avi", "take.wav"}, {}, "take.avi", "take.wav", "take.avi"},
        {"audio given", {"take.avi", "take.wav"}, {}, "take.wav", "take.wav", "take.avi"},
        {"video extension in any case", {"take.MOV", "take.wav"}, {}, "take.MOV", "take.wav", "take.MOV"},
        {"listing finds another case", {"Take.wav", "take.AVI"}, {}, "Take.wav", "Take.wav", "take.AVI"},
        {"wav before flac", {"take.avi", "take.wav", "take.flac"}, {}, "take.avi", "take.wav", "take.avi"},
        {"avi before mp4", {"take.wav", "take.mp4", "take.avi"}, {}, "take.wav", "take.wav", "take.avi"},
        {"an exact probe of any extension beats the listing",
         {"take.avi", "take.flac", "TAKE.wav"},
         {},
         "take.avi",
         "take.flac",
         "take.avi"},
        {"the listing sorts by code point",
         {"TAKE.wav", "Take.AVI", "take.avi"},
         {},
         "TAKE.wav",
         "TAKE.wav",
         "Take.AVI"},
        {"a folder is an exact hit", {"take.wav"}, {"take.avi"}, "take.wav", "take.wav", "take.avi"},
        {"the listing skips a folder", {"take.wav", "TAKE.mp4"}, {"TAKE.avi"}, "take.wav", "take.wav", "TAKE.mp4"},
        {"any other file is the audio", {"notes.txt", "notes.avi"}, {}, "notes.txt", "notes.txt", "notes.avi"},
        {"no extension", {"take", "take.avi"}, {}, "take", "take", "take.avi"},
        {"the last dot only", {"a.b.wav", "a.b.avi"}, {}, "a.b.wav", "a.b.wav", "a.b.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so that files left by one row cannot serve as the partner
        // in the next.
        TempDir dir;
        for (const char* file : c.files) dir.write(file, "x");
        for (const char* folder : c.folders) fs::create_directory(dir / folder);
        const auto [audio, video] = resolve_pair(dir / c.given);
        EXPECT_EQ(audio, dir / c.audio);
        EXPECT_EQ(video, dir / c.video);
    }
}

TEST(RecordingPair, AMissingHalfGetsItsDialogText) {
    TempDir dir;
    dir.write("clip.mp4", "x");
    dir.write("take.flac", "x");
    dir.write("bare", "x");
    // The given file's own absence is reported ahead of the missing partner. In the other messages
    // the expected name takes the first extension in preference order, wav or avi, and a file
    // without an extension counts as audio.
    EXPECT_EQ(message_of<MissingPairError>([&] { (void)resolve_pair(dir / "missing.wav"); }),
              "missing.wav doesn't exist.");
    EXPECT_EQ(message_of<MissingPairError>([&] { (void)resolve_pair(dir / "clip.mp4"); }),
              "No audio recording found next to clip.mp4.\n\nExpected clip.wav in the same folder.");
    EXPECT_EQ(message_of<MissingPairError>([&] { (void)resolve_pair(dir / "take.flac"); }),
              "No video found next to take.flac.\n\nExpected take.avi in the same folder.");
    EXPECT_EQ(message_of<MissingPairError>([&] { (void)resolve_pair(dir / "bare"); }),
              "No video found next to bare.\n\nExpected bare.avi in the same folder.");
}

TEST(RecordingPair, ARelativePathGivesRelativeHalves) {
    TempDir dir;
    dir.write("take.wav", "x");
    // The different case forces the listing to find it. Path equality compares the text, so a
    // result such as ./TAKE.avi would fail below.
    dir.write("TAKE.avi", "x");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const auto pair = resolve_pair("take.wav");
    fs::current_path(before);
    EXPECT_EQ(pair.first, fs::path("take.wav"));
    EXPECT_EQ(pair.second, fs::path("TAKE.avi"));
}

TEST(RecordingPair, OutputNamesFollowTheStemRule) {
    EXPECT_EQ(values_path_for("/rec/take.wav"), fs::path("/rec/take_doa.txt"));
    EXPECT_EQ(video_path_for("/rec/take.wav"), fs::path("/rec/take_doa.avi"));
    EXPECT_EQ(az_values_path_for("/rec/take.wav"), fs::path("/rec/take_doa_1d.txt"));
    EXPECT_EQ(az_video_path_for("/rec/take.wav"), fs::path("/rec/take_doa_1d.avi"));
    EXPECT_EQ(values_path_for("/rec/take.left.wav"), fs::path("/rec/take.left_doa.txt"));
    EXPECT_EQ(values_path_for("take"), fs::path("take_doa.txt"));
    // The dot neither first nor last: "a." and ".rc" have no extension.
    EXPECT_EQ(values_path_for("/rec/a."), fs::path("/rec/a._doa.txt"));
    // The standard path::stem would agree on .rc but cut "a." down to "a", so it cannot stand in
    // for this rule.
    EXPECT_EQ(values_path_for("/rec/.rc"), fs::path("/rec/.rc_doa.txt"));
}

}  // namespace
}  // namespace tarkel::doa_post
