/*
 * Writes sidecar files into temporary folders and checks what doa_profile, read_mic_array,
 * _report_once and builtin_dir make of them. read_mic_array throws MicArrayError with a bare
 * reason, and doa_profile turns that into an empty profile plus one stderr line naming the path.
 * Reported paths are remembered between calls, so the order of calls on one path matters: the
 * first prints and later ones stay quiet. For that reason the tests work in folders of their own
 * and start a CapturedStderr before the call whose output they compare.
 */
#include "kits/plugin_sidecars.h"

#include "doa/doa_engine.h"
#include "doa/engine_spec.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::kits {
using foundation::Object;
using foundation::Value;

namespace {

namespace fs = std::filesystem;
using testing::CapturedStderr;
using testing::TempDir;

// A bare JSON member without the surrounding braces, so a test can place it before, between or
// after other members. Three is the smallest microphone count the reader accepts, which keeps
// these files valid with the least text.
constexpr const char* THREE_MICS = R"("mics": [{"pos_mm": [0, 0, 0]}, {"pos_mm": [10, 0, 0]}, {"pos_mm": [20, 0, 0]}])";

// The keys come back in the object's iteration order, so comparing the result with a list checks
// the order of the members as well as which ones exist.
std::vector<std::string> keys_of(const Object& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object) keys.push_back(key);
    return keys;
}

// Gives the reason from MicArrayError, or "(read)" when the file was accepted, so an unexpected
// success shows up as a readable mismatch. Another exception type is not caught here and fails the
// test that called it.
std::string mic_array_error(const fs::path& path) {
    try {
        (void)read_mic_array(path);
    } catch (const MicArrayError& error) {
        return error.what();
    }
    return "(read)";
}

TEST(KitSidecars, ProfileShapeAndKeyOrder) {
    TempDir dir;
    dir.write(MIC_ARRAY_FILENAME, std::string(R"({
        "_doc": "notes", "name": "Board", "extra": {"k": [1, 2]}, "array": "corbex4",
        "doa_elevation_trim_deg": -1.5, )") +
                                      THREE_MICS + R"(,
        "calibration_file": "elsewhere.json", "camera_vid_pid": "VID_1234&PID_ABCD",
        "soundtrack_beam": "Beam", "doa_azimuth_trim_deg": 2, "_private": true})");
    dir.write(CAMERA_CALIBRATION_FILENAME, "{}");
    CapturedStderr err;
    const Object profile = doa_profile(dir.path(), "Acme");

    // The calibration entry comes last and is there because the calibration file lies in the same
    // folder. The "calibration_file" member naming elsewhere.json has no say in it, as the path
    // check further down shows.
    EXPECT_EQ(keys_of(profile), (std::vector<std::string>{"doa_camera_vid_pid", "doa_camera", "doa_viz",
                                                          "_mic_array_file", "_shipped_calibration"}));
    EXPECT_EQ(*profile.find("doa_camera_vid_pid"), Value("VID_1234&PID_ABCD"));
    const Object& camera = profile.find("doa_camera")->as_object();
    // The file's own `array` keeps its place but names the generic array; `extra`, which no reader
    // of the block takes, is not kept.
    EXPECT_EQ(keys_of(camera), (std::vector<std::string>{"array", "mics", "soundtrack_beam"}));
    EXPECT_EQ(*camera.find("array"), Value("generic"));
    const Object& viz = profile.find("doa_viz")->as_object();
    EXPECT_EQ(keys_of(viz), (std::vector<std::string>{"doa_elevation_trim_deg", "doa_azimuth_trim_deg"}));
    EXPECT_EQ(*viz.find("doa_azimuth_trim_deg"), Value(2));
    EXPECT_EQ(*profile.find("_mic_array_file"), Value((dir.path() / MIC_ARRAY_FILENAME).string()));
    EXPECT_EQ(*profile.find("_shipped_calibration"), Value((dir.path() / CAMERA_CALIBRATION_FILENAME).string()));
    // Dropping "extra", "_doc" and "_private" is silent: unknown members are no reason for a line
    // on stderr.
    EXPECT_EQ(err.text(), "");

    // The reader itself keeps every key, also those the profile drops.
    const Object whole = read_mic_array(dir.path() / MIC_ARRAY_FILENAME);
    EXPECT_TRUE(whole.contains("_doc"));
    EXPECT_TRUE(whole.contains("_private"));
    EXPECT_TRUE(whole.contains("calibration_file"));
}

TEST(KitSidecars, OptionalBlocksAppearOnlyWhenGiven) {
    TempDir dir;
    dir.write("only_elevation" / fs::path(MIC_ARRAY_FILENAME),
              std::string(R"({"doa_elevation_trim_deg": 3, )") + THREE_MICS + "}");
    dir.write("bare" / fs::path(MIC_ARRAY_FILENAME), std::string("{") + THREE_MICS + "}");

    const Object elevation = doa_profile(dir.path() / "only_elevation", "G");
    EXPECT_EQ(keys_of(elevation.find("doa_viz")->as_object()), (std::vector<std::string>{"doa_elevation_trim_deg"}));

    const Object bare = doa_profile(dir.path() / "bare", "G");
    EXPECT_EQ(keys_of(bare), (std::vector<std::string>{"doa_camera", "_mic_array_file"}));
    // With no "array" in the file the generic one is appended after "mics". In the first test the
    // file had its own "array" ahead of "mics", and there the replaced value kept that earlier
    // place.
    EXPECT_EQ(keys_of(bare.find("doa_camera")->as_object()), (std::vector<std::string>{"mics", "array"}));
}

// A sidecar padded with members once cost every kit of its module a copy of all of them: the
// profile keeps what the block's readers take, so the tracker a kit runs is the one its whole file
// describes, and the padding is gone.
TEST(KitSidecars, TheCameraBlockKeepsWhatItsReadersTakeAndNoPadding) {
    TempDir dir;
    std::string text = R"({"mics": [{"pos_mm": [-24, -24, 0], "pattern": "cardioid"}, {"pos_mm": [-24, 24, 0]},
        {"pos_mm": [24, 24, 0], "dir": [0, 0.5, 1]}, {"pos_mm": [24, -24, 0]}],
        "input_columns": [1, 3, 5, 7], "n_input_channels": 10, "sound_speed_mps": 340.5,
        "search_grid": "ring", "grid_points": 90, "rnnoise_model": "heavy", "mic_spacing_h_mm": 40,
        "mic_spacing_v_mm": 30, "tracked_source_rate": 2.5, "input_gain": 4, "hold_latency_s": 0.25,
        "cardioid_columns": [0, 1, 2, 3], "search_grids": ["ring"], "audio_device_hint": "USB",
        "audio_channels": 6, "audio_host_api": "ALSA", "soundtrack_beam": "Beam")";
    // The index in the name makes a thousand distinct members, so none of them can collapse into
    // another as a duplicate key.
    for (int i = 0; i < 1000; ++i) text += ", \"extra" + std::to_string(i) + "\": [0, 1]";
    dir.write(MIC_ARRAY_FILENAME, text + "}");
    const Object profile = doa_profile(dir.path(), "Acme");
    const Object& camera = profile.find("doa_camera")->as_object();
    // The text above has to name every key in CAMERA_BLOCK_KEYS except "array", which the profile
    // adds itself. A key added to that list but not to this text makes the block one smaller than
    // the list, and this line fails.
    EXPECT_EQ(camera.size(), CAMERA_BLOCK_KEYS.size()) << "every key the readers take, and nothing more";

    Object whole = read_mic_array(dir.path() / MIC_ARRAY_FILENAME);
    // The profile always carries the generic array name, so the whole file needs the same one
    // before the two specs can be compared.
    whole.set("array", Value(doa::GENERIC_ARRAY));
    const doa::EngineSpec described = doa::EngineSpec::from_doa_camera(Value(whole));
    // Guards the comparison on the next line: if the spec were built from defaults alone, both
    // sides would be equal even when the profile had lost the file's settings.
    EXPECT_EQ(described.search_grid, "ring") << "the file describes a tracker of its own";
    EXPECT_EQ(doa::EngineSpec::from_doa_camera(Value(camera)), described);
}

// A board of at most 16 microphones takes a few kilobytes to describe: past 1 MiB the file is
// refused unread, in one line naming it.
TEST(KitSidecars, AMicArrayPastItsCapIsRefusedUnreadInOneLine) {
    TempDir dir;
    // The text grows until it is just past the cap. Putting the current length into each pad name
    // keeps the names distinct, since the length rises with every append.
    std::string text = std::string("{") + THREE_MICS;
    while (text.size() <= foundation::KIT_SIDECAR_MAX_BYTES) text += ", \"pad" + std::to_string(text.size()) + "\": 0";
    const fs::path file = dir.write(MIC_ARRAY_FILENAME, text + "}");
    EXPECT_EQ(mic_array_error(file), "larger than 1 MiB");
    CapturedStderr err;
    // The same refusal seen from the other side: read_mic_array throws it, while doa_profile
    // swallows it, prints the reason after the path and returns an empty object.
    EXPECT_TRUE(doa_profile(dir.path(), "G").empty());
    EXPECT_EQ(err.text(), "[plugin] ignoring " + file.string() + ": larger than 1 MiB\n");
}

// A folder without a mic array file says nothing. One whose doa_mic_array.json is no file to read
// (a folder, a link to nothing, a FIFO, which is never waited on) gives an empty profile too, with
// one line naming it and why, as a bad file does.
TEST(KitSidecars, UnusableFolderGivesEmptyProfile) {
    TempDir dir;
    fs::create_directories(dir.path() / "neither");
    fs::create_directories(dir.path() / "mic_is_folder" / MIC_ARRAY_FILENAME);
    fs::create_directories(dir.path() / "broken_link");
    fs::create_symlink(dir.path() / "nowhere.json", dir.path() / "broken_link" / MIC_ARRAY_FILENAME);
    fs::create_directories(dir.path() / "fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A reader that opened it without looking at the file type first would hang this test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo" / MIC_ARRAY_FILENAME).c_str(), 0600), 0);
    struct Row {
        std::optional<fs::path> folder;
        std::string reason;  // none: no line
    };
    // The first three rows expect silence: no folder at all, a folder without the file, and a
    // folder that does not exist. In the other three an entry of that name is present but cannot
    // be read as a file.
    const std::vector<Row> rows = {
        {std::nullopt, ""},
        {dir.path() / "neither", ""},
        {dir.path() / "missing", ""},
        {dir.path() / "mic_is_folder", "Is a directory"},
        {dir.path() / "broken_link", "No such file or directory"},
        {dir.path() / "fifo", "not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder.value_or("none").string());
        CapturedStderr err;
        EXPECT_TRUE(doa_profile(row.folder, "G").empty());
        // The second call uses another group on the same path and must add nothing, because the
        // expected text below holds a single line for both calls.
        EXPECT_TRUE(doa_profile(row.folder, "Other").empty());
        EXPECT_EQ(err.text(), row.reason.empty() ? std::string()
                                                 : "[plugin] ignoring " + (*row.folder / MIC_ARRAY_FILENAME).string() +
                                                       ": " + row.reason + "\n");
    }
}

TEST(KitSidecars, BadMicArrayIsReportedOnceAndIgnored) {
    struct Row {
        const char* name;
        std::string content;
        std::string reason;
    };
    // The reasons are compared as prefixes, so the last row can stop at the opening bracket and
    // leave the parser's own wording open. In the "not UTF-8" row the bad byte follows the ten
    // characters {"name": " and so sits at offset 10, counted from zero.
    const std::vector<Row> rows = {
        {"list top level", "[1, 2, 3]", "not a mic-array description"},
        {"two mics", R"({"mics": [{"pos_mm": [0,0,0]}, {"pos_mm": [1,0,0]}]})", "2 mics; 3 to 16 are supported"},
        {"byte-order mark", "\xEF\xBB\xBF{}",
         "not valid JSON (Unexpected UTF-8 byte-order mark: line 1 column 1 (char 0))"},
        {"not UTF-8", "{\"name\": \"\xFF\"}", "not valid JSON (invalid UTF-8 byte at offset 10)"},
        {"not JSON", "{mics: 3}", "not valid JSON ("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row gives a path not yet reported. On a reused path the second row
        // would print nothing.
        TempDir dir;
        const fs::path file = dir.write(MIC_ARRAY_FILENAME, row.content);
        EXPECT_TRUE(mic_array_error(file).starts_with(row.reason)) << mic_array_error(file);
        CapturedStderr err;
        EXPECT_TRUE(doa_profile(dir.path(), "G").empty());
        EXPECT_TRUE(doa_profile(dir.path(), "Other").empty());
        const std::string expected = "[plugin] ignoring " + file.string() + ": " + row.reason;
        const std::string text = err.text();
        EXPECT_TRUE(text.starts_with(expected)) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    }
}

// Eight threads make 20 calls each on one path, so 160 calls compete to report it and exactly one
// may win. A check and a mark that were not one atomic step could let two threads print.
TEST(KitSidecars, CalibrationWithoutMicArrayIsReportedOnceAcrossGroupsAndThreads) {
    TempDir dir;
    const fs::path calibration = dir.write(CAMERA_CALIBRATION_FILENAME, "{}");
    CapturedStderr err;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) EXPECT_TRUE(doa_profile(dir.path(), i % 2 ? "Kit's" : "Kit").empty());
        });
    for (auto& thread : threads) thread.join();
    // Read after the joins, when no thread can still write. The two accepted texts differ in
    // quoting too: a name with an apostrophe is put in double quotes.
    const std::string text = err.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // Whichever group came first names the kit.
    EXPECT_TRUE(text == "[plugin] " + calibration.string() +
                            " has no doa_mic_array.json beside it; 'Kit' gets no DoA camera window\n" ||
                text == "[plugin] " + calibration.string() +
                            " has no doa_mic_array.json beside it; \"Kit's\" gets no DoA camera window\n")
        << text;
}

TEST(KitSidecars, ReportOnceIsKeyedByPathAlone) {
    TempDir dir;
    CapturedStderr err;
    _report_once(dir.path() / "a", "first");
    // The path is already known from the line before, so this message is dropped although its text
    // is new. Neither path has to exist for that.
    _report_once(dir.path() / "a", "second");
    _report_once(dir.path() / "b", "third");
    EXPECT_EQ(err.text(), "[plugin] first\n[plugin] third\n");
}

TEST(KitSidecars, BuiltinDirIsOneFolderPerGroup) {
    const fs::path base = foundation::bundle_dir().value_or(foundation::source_root());
    // Spaces, brackets and the middle dot must reach the folder name unchanged. The parent_path
    // check then proves that the group adds a single path component.
    const std::string group = "Acme (Pro) \u00b7 Array 8";
    EXPECT_EQ(builtin_dir(group), base / "assets" / "doa" / group);
    EXPECT_EQ(builtin_dir(group).parent_path(), base / "assets" / "doa");
}

}  // namespace
}  // namespace tarkel::kits
