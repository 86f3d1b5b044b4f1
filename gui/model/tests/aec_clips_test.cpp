/*
 * Checks the map from label to clip choice that aec_sample_choices builds from manifest entries,
 * the cache and the shipped folder. The fixture gives a fake library a cache path inside a
 * temporary folder, ship() creates shipped files on demand, and choices() flattens the map into
 * strings so that a test can compare it whole. The map is computed anew on each call, so a test
 * arranges the library first and asks afterwards.
 */
#include "gui/model/aec_clips.h"

#include "foundation/tests/test_support.h"
#include "gui/model/tests/fake_sample_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using testing::FakeSampleLibrary;
using testing::stamped;

class AecClipsTest : public ::testing::Test {
protected:
    AecClipsTest() { library.cache = dir / "cache"; }
    // A file in the shipped folder's clip subfolder.
    fs::path ship(const std::string& name) {
        // Set here and not in the constructor, so a test that ships nothing keeps the shipped
        // folder as the fake library left it.
        library.shipped = dir / "shipped";
        const fs::path path = dir / "shipped" / "aec_playback" / name;
        // An ofstream creates no folders, so the clip subfolder has to exist before the write.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "clip";
        return path;
    }
    // Label -> "local path (relative to the test folder) | entry key", "-" for none.
    std::map<std::string, std::string> choices() {
        std::map<std::string, std::string> out;
        for (const auto& [label, choice] : aec_sample_choices(library.entries, library))
            out[label] = (choice.local ? fs::relative(*choice.local, dir.path()).string() : "-") + " | " +
                         (choice.entry ? choice.entry->path() : "-");
        return out;
    }

    tarkel::testing::TempDir dir;
    FakeSampleLibrary library;
};

TEST_F(AecClipsTest, NothingAnywhereGivesNoChoice) {
    EXPECT_TRUE(choices().empty());
    // A shipped folder that is set but does not exist counts as an empty one.
    library.shipped = dir / "no such folder";
    EXPECT_TRUE(choices().empty());
}

TEST_F(AecClipsTest, ManifestClipsAreLocalOnlyWhileTheCacheHoldsTheirCurrentCopy) {
    const std::string speech = "aec_playback/" + stamped("Speech", ".wav");
    const std::string noise = "aec_playback/sub/" + stamped("Pink Noise", ".FLAC");
    library.publish(speech);
    library.publish(noise);
    // Only the second key is cached, so Pink Noise gets a path while Speech keeps its entry with
    // "-" for the path. The upper-case extension is accepted, and the key's subfolder stays in the
    // cached path.
    library.cached = {noise};
    EXPECT_EQ(choices(), (std::map<std::string, std::string>{
                             {"Pink Noise", "cache/aec_playback/sub/Pink Noise.FLAC | " + noise},
                             {"Speech", "- | " + speech},
                         }));
}

TEST_F(AecClipsTest, OnlyAudioClipsUnderThePrefixAndStampedFilesOfTheShippedFolderCount) {
    // Each manifest key misses one condition: .mp3 is no accepted type, recordings/ is another
    // folder, and aec_playback_old/ shares only its leading letters with the prefix.
    library.publish("aec_playback/" + stamped("Tone", ".mp3"));
    library.publish("recordings/" + stamped("Desk", ".wav"));
    library.publish("aec_playback_old/" + stamped("Old", ".wav"));
    ship("Unstamped.wav");
    ship(stamped("Notes", ".txt"));
    // A folder named like a stamped clip must not be listed, which a check of the name alone would
    // do.
    fs::create_directories(dir / "shipped" / "aec_playback" / stamped("Folder", ".wav"));
    ship(stamped("Music", ".Flac"));
    EXPECT_EQ(choices(), (std::map<std::string, std::string>{
                             {"Music", "shipped/aec_playback/" + stamped("Music", ".Flac") + " | -"},
                         }));
}

TEST_F(AecClipsTest, TheShippedCopyWinsAndKeepsTheManifestEntryOfItsLabel) {
    const std::string key = "aec_playback/" + stamped("Speech", ".wav");
    library.publish(key);
    // The label leaves the stamp out, so this file and the manifest key meet under Speech although
    // their names differ.
    ship(stamped("Speech", ".wav", 'b'));
    EXPECT_EQ(choices(), (std::map<std::string, std::string>{
                             {"Speech", "shipped/aec_playback/" + stamped("Speech", ".wav", 'b') + " | " + key},
                         }));
}

TEST_F(AecClipsTest, ALaterKeyOfOneLabelReplacesTheEarlierAndLabelsSortByCodePoint) {
    const std::string first = "aec_playback/" + stamped("Speech", ".wav");
    const std::string second = "aec_playback/v2/" + stamped("Speech", ".flac", 'c');
    // The second key follows the first both in publishing order and in sort order.
    for (const std::string& key : {first, second, "aec_playback/" + stamped("male speech", ".wav"),
                                   "aec_playback/" + stamped("Pink Noise", ".wav")})
        library.publish(key);
    std::vector<std::string> labels;
    for (const auto& [label, choice] : aec_sample_choices(library.entries, library)) labels.push_back(label);
    // Capitals have lower code points than small letters (S is 83, m is 109), so "male speech"
    // comes last; a sort that ignored case would put it first.
    EXPECT_EQ(labels, (std::vector<std::string>{"Pink Noise", "Speech", "male speech"}));
    EXPECT_EQ(aec_sample_choices(library.entries, library).at("Speech").entry->path(), second);
}

}  // namespace
}  // namespace tarkel::gui
