/*
 * Covers the two JSON files behind the clip cache: the shipped manifest, which lists the stamped
 * keys, and the cache index, which records the digest and size of each stored copy. parse_manifest
 * is strict and throws at the first bad part, while load_manifest turns such failures into an
 * empty manifest and one warning. _record_in_index reads, changes and rewrites the index in a
 * fixed layout; load_index gives back the well-shaped records, and is_cached compares one of them
 * with the file on disk. The file tests work in a temporary folder.
 */
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"
#include "samples/sample_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace tarkel::samples {
namespace {

using testing::CapturedStderr;
using testing::TempDir;

const std::string T(64, '7');
const std::string U = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The expected messages come from the same checks run by hand in python3 (repr of the value).
TEST(ParseManifest, AcceptsVersionOneAndRefusesTheFirstBadPart) {
    struct Row {
        std::string text;
        // The table mixes accepted and refused texts, and an accepted one must also give no
        // entries.
        std::string error;  // empty: accepted
    };
    // Left open on purpose: each row that uses it adds the value of "files" and the closing brace.
    const std::string files = "{\"format_version\": 1, \"files\": ";
    // The version is checked before the list, so version 2 with a bad entry reports the version.
    // 1.0 and 1e0 count as 1, but true does not. A missing "files" is an empty list, while a text
    // in its place is refused. Values appear in messages as Python would print them, such as None,
    // True and 1e+20.
    const Row rows[] = {
        {"{\"format_version\": 1}", ""},
        {"{\"format_version\": 1.0, \"files\": []}", ""},
        {"{\"format_version\": 1e0, \"other\": 3}", ""},
        {"{\"format_version\": \"1\"}", "unsupported manifest format_version: '1'"},
        {"{\"format_version\": 2, \"files\": [5]}", "unsupported manifest format_version: 2"},
        {"{\"format_version\": 1.5}", "unsupported manifest format_version: 1.5"},
        {"{\"format_version\": 1e20}", "unsupported manifest format_version: 1e+20"},
        {"{\"format_version\": null}", "unsupported manifest format_version: None"},
        {"{\"format_version\": true}", "unsupported manifest format_version: True"},
        {"{}", "unsupported manifest format_version: None"},
        {"[1]", "manifest root is not an object"},
        {"\"x\"", "manifest root is not an object"},
        {"null", "manifest root is not an object"},
        {files + "[5]}", "malformed manifest entry: 5"},
        {files + "[null]}", "malformed manifest entry: None"},
        {files + "[true]}", "malformed manifest entry: True"},
        {files + "[[\"x\"]]}", "malformed manifest entry: ['x']"},
        {files + "[{\"k\": 1.0}]}", "malformed manifest entry: {'k': 1.0}"},
        {files + "[\"\"]}", "malformed manifest entry: ''"},
        {files + "[\"/a\"]}", "malformed manifest entry: '/a'"},
        {files + "[\"a\\\\b\"]}", "malformed manifest entry: 'a\\\\b'"},
        {files + "[\"..\"]}", "malformed manifest entry: '..'"},
        {files + "[\"a/./b\"]}", "malformed manifest entry: 'a/./b'"},
        {files + "[\"C:x." + T + ".wav\"]}", "malformed manifest entry: 'C:x." + T + ".wav'"},
        {files + "[\"Kit.flac\"]}", "manifest entry without hash token: 'Kit.flac'"},
        {files + "[\"mix." + T + ".d/Kit\"]}", "manifest entry without hash token: 'mix." + T + ".d/Kit'"},
        {files + "[\"a/Kit." + T + ".wav\", \"b/Kit." + U + ".wav\", 7]}", "malformed manifest entry: 7"},
        {files + "\"Kit." + T + ".wav\"}", "manifest files is not a list"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            const Manifest entries = parse_manifest(row.text);
            // Reached only when nothing was thrown, so a row that expected an error fails here and
            // shows the message it missed.
            EXPECT_EQ(row.error, "");
            EXPECT_TRUE(entries.empty());
        } catch (const ManifestError& error) {
            EXPECT_EQ(error.what(), row.error);
        }
    }
    // Text that is not JSON at all ends in the parser's own error type, so a caller of
    // parse_manifest has to handle that as well as ManifestError.
    EXPECT_THROW((void)parse_manifest(""), foundation::JsonSyntaxError);
}

TEST(ParseManifest, GivesOneEntryPerKeyInFirstOrderWithTheTokenAsDigest) {
    // The first key is listed twice below and yields one entry. The doubled slash in the third
    // stays in the key as written; it is not normalised.
    const std::string a = "aec_playback/Kit." + T + ".flac", b = "Kit_labels." + U + ".txt", c = "x//y." + U + ".wav";
    const Manifest entries = parse_manifest("{\"format_version\": 1, \"files\": [\"" + a + "\", \"" + b + "\", \"" + a +
                                            "\", \"" + c + "\"]}");
    EXPECT_EQ(entries, (Manifest{{a, RemoteSample(a, T)}, {b, RemoteSample(b, U)}, {c, RemoteSample(c, U)}}));
}

// Uses one temporary folder for both paths given to shipped_folders_for, so the manifest under
// test is the one at its root. GoogleTest builds a new fixture for each test, so no manifest
// carries over.
class ManifestFileTest : public ::testing::Test {
protected:
    foundation::ShippedFolders folders() const {
        return foundation::shipped_folders_for(true, dir_.path(), dir_.path());
    }
    std::filesystem::path manifest() const { return dir_ / std::string(MANIFEST_NAME); }
    TempDir dir_;
};

TEST_F(ManifestFileTest, AnAbsentOrUnusableManifestIsEmptyWithOneWarningWhenUnusable) {
    const std::string good = "{\"format_version\": 1, \"files\": [\"Kit." + T + ".wav\"]}";
    struct Row {
        const char* name;
        std::optional<std::string> bytes;  // none: a folder in the manifest's place
        // A warning ending in "..." is compared by its start, for the case where the wording of
        // the reason is left open.
        std::string warning;               // empty: none
    };
    // The byte offset in the second warning counts from zero: the text up to and including the K
    // takes bytes 0 to 33, so the bad byte is number 34. A folder in the manifest's place is
    // treated like an absent file and stays silent.
    const Row rows[] = {
        {"a byte-order mark", "\xef\xbb\xbf" + good, "ignoring unusable " + manifest().string() + ": ..."},
        {"invalid UTF-8", "{\"format_version\": 1, \"files\": [\"K\xff." + T + ".wav\"]}",
         "ignoring unusable " + manifest().string() + ": invalid UTF-8 at byte 34"},
        {"refused", "{\"format_version\": 2}",
         "ignoring unusable " + manifest().string() + ": unsupported manifest format_version: 2"},
        {"a folder", std::nullopt, ""},
    };
    {
        // The inner scope ends this capture before the loop starts captures of its own.
        const CapturedStderr err;
        EXPECT_EQ(manifest_path(folders()), std::nullopt);
        EXPECT_TRUE(load_manifest(folders()).empty());
        EXPECT_EQ(err.text(), "") << "absence is information only";
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before may have left a file or a folder here, and remove_all clears either, or
        // nothing on the first pass.
        std::filesystem::remove_all(manifest());
        if (row.bytes) {
            foundation::write_file_atomically(manifest(), *row.bytes);
        } else {
            std::filesystem::create_directory(manifest());
        }
        const CapturedStderr err;
        EXPECT_TRUE(load_manifest(folders()).empty());
        const std::string written = err.text();
        if (row.warning.ends_with("...")) {
            EXPECT_TRUE(written.starts_with(row.warning.substr(0, row.warning.size() - 3))) << written;
            // With the reason left open, counting line ends still proves that the warning is a
            // single line.
            EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
        } else {
            EXPECT_EQ(written, row.warning.empty() ? "" : row.warning + "\n");
        }
    }
    // The last row left a folder under this name, and creating the link would fail while anything
    // is there.
    std::filesystem::remove_all(manifest());
    foundation::write_file_atomically(dir_ / "real.json", good);
    std::filesystem::create_symlink(dir_ / "real.json", manifest());
    EXPECT_EQ(manifest_path(folders()), manifest()) << "a link is returned under its own name";
    EXPECT_EQ(load_manifest(folders()).size(), 1u);
}

TEST_F(ManifestFileTest, AManifestThatCannotBeExaminedIsUnusableNotFatal) {
    // Root passes permission checks, so the locked folder would be readable and no warning would
    // come.
    if (::geteuid() == 0) GTEST_SKIP() << "modes do not stop root";
    const auto locked = dir_ / "locked";
    std::filesystem::create_directories(locked);
    foundation::write_file_atomically(locked / std::string(MANIFEST_NAME), "{\"format_version\": 1}");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const CapturedStderr err;
    EXPECT_TRUE(load_manifest(foundation::shipped_folders_for(true, locked, locked)).empty());
    // Access is given back before the text is compared, so that the temporary folder can be
    // removed even if the comparison fails.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(err.text(),
              "ignoring unusable " + (locked / std::string(MANIFEST_NAME)).string() + ": Permission denied\n");
}

class CacheIndexTest : public ::testing::Test {
protected:
    std::filesystem::path index_file() const { return dir_ / std::string(INDEX_NAME); }
    TempDir dir_;
};

// Names are sorted, the indent is two spaces and no line end follows the last brace, so equal
// contents give equal bytes.
TEST_F(CacheIndexTest, OneRecordIsWrittenInTheSixLineSortedAsciiLayout) {
    _record_in_index(dir_.path(), "aec_playback/Kit.flac", T, 5);
    EXPECT_EQ(foundation::read_file(index_file()),
              "{\n  \"aec_playback/Kit.flac\": {\n    \"bytes\": 5,\n    \"sha256\": \"" + T + "\"\n  }\n}");
    // Replaces the index with one written by hand, holding raw UTF-8 and an extra member.
    // Recording another key must keep "note" and write the name in ASCII: the emoji, U+1F600,
    // becomes the surrogate pair d83d and de00. "Caf" sorts before "b" because capitals come first
    // in ASCII.
    foundation::write_file_atomically(
        index_file(), "{\"Caf\xc3\xa9 \xf0\x9f\x98\x80.wav\": {\"sha256\": \"a\", \"bytes\": 1, \"note\": \"kept\"}}");
    _record_in_index(dir_.path(), "b.wav", U, 7);
    EXPECT_EQ(
        foundation::read_file(index_file()),
        "{\n  \"Caf\\u00e9 \\ud83d\\ude00.wav\": {\n    \"bytes\": 1,\n    \"note\": \"kept\",\n    \"sha256\": \"a\"\n  },\n"
        "  \"b.wav\": {\n    \"bytes\": 7,\n    \"sha256\": \"" +
            U + "\"\n  }\n}");
    _record_in_index(dir_.path(), "Caf\xc3\xa9 \xf0\x9f\x98\x80.wav", T, 2);
    const CacheIndex index = load_index(dir_.path());
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(*index.find("Caf\xc3\xa9 \xf0\x9f\x98\x80.wav"),
              foundation::parse_json("{\"bytes\": 2, \"sha256\": \"" + T + "\"}"))
        << "recording a key again replaces its whole record";
    // Recording does not create the cache folder, so a transfer must have made it beforehand.
    EXPECT_THROW(_record_in_index(dir_ / "absent", "k", T, 1), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent"));
}

TEST_F(CacheIndexTest, OnlyWellShapedRecordsAreRead) {
    // Each of these spoils the whole file, and the result is an empty index instead of an
    // exception.
    for (const std::string text :
         {"", "not json", "[1]", "\"x\"", "3", "{\"k\": {\"sha256\": \"\xff\", \"bytes\": 1}}"}) {
        SCOPED_TRACE(text);
        foundation::write_file_atomically(index_file(), text);
        EXPECT_TRUE(load_index(dir_.path()).empty());
    }
    // Here the file is sound and records are judged one by one. "bytes" must be written as an
    // integer: 10.0 and 1e3 are dropped although their values are whole, unlike the manifest's
    // version, where 1.0 is accepted.
    foundation::write_file_atomically(index_file(),
                                      "{\"good\": {\"sha256\": \"a\", \"bytes\": 3}, \"list\": [1], "
                                      "\"no bytes\": {\"sha256\": \"a\"}, \"no sha\": {\"bytes\": 3}, "
                                      "\"number sha\": {\"sha256\": 1, \"bytes\": 3}, "
                                      "\"text bytes\": {\"sha256\": \"a\", \"bytes\": \"3\"}, "
                                      "\"real bytes\": {\"sha256\": \"a\", \"bytes\": 10.0}, "
                                      "\"exponent bytes\": {\"sha256\": \"a\", \"bytes\": 1e3}}");
    const CacheIndex index = load_index(dir_.path());
    ASSERT_EQ(index.size(), 1u);
    EXPECT_TRUE(index.contains("good"));
    EXPECT_TRUE(load_index(dir_ / "absent").empty());
    _record_in_index(dir_.path(), "new.wav", T, 1);
    EXPECT_EQ(load_index(dir_.path()).size(), 2u) << "dropped members are gone from the file after an update";
}

// Each recording reads the file, adds a record and writes it back. Were two of these to overlap,
// the later write would lose the other's record; 8 threads with 5 keys each must leave 40.
TEST_F(CacheIndexTest, ConcurrentRecordingsAreAllKept) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < 5; ++j)
                _record_in_index(dir_.path(), "t" + std::to_string(i) + "_" + std::to_string(j), T, 1);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(load_index(dir_.path()).size(), 40u);
}

TEST_F(CacheIndexTest, ACopyIsCurrentWhenItsDigestAndSizeMatchTheRecord) {
    const RemoteSample kit("aec_playback/Kit." + T + ".wav", T);
    std::filesystem::create_directories(dir_ / "aec_playback");
    foundation::write_file_atomically(dir_ / "aec_playback" / "Kit.wav", "12345");
    EXPECT_FALSE(is_cached(kit, dir_.path(), load_index(dir_.path()))) << "no record";
    _record_in_index(dir_.path(), "aec_playback/Kit.wav", T, 5);
    // One index serves the checks below, so the changes that follow are to the file or the entry,
    // not to the record.
    const CacheIndex index = load_index(dir_.path());
    EXPECT_TRUE(is_cached(kit, dir_.path(), index));
    // Both stamped keys strip to the same cache path, so the record is found, but its digest is
    // the old one.
    EXPECT_FALSE(is_cached(RemoteSample("aec_playback/Kit." + U + ".wav", U), dir_.path(), index)) << "republished";
    foundation::write_file_atomically(dir_ / "aec_playback" / "Kit.wav", "54321");
    // The new content also has five bytes, and only size and recorded digest are compared. A
    // change that keeps the size therefore goes unnoticed.
    EXPECT_TRUE(is_cached(kit, dir_.path(), index)) << "content is never read again";
    foundation::write_file_atomically(dir_ / "aec_playback" / "Kit.wav", "1234");
    EXPECT_FALSE(is_cached(kit, dir_.path(), index)) << "a byte short";
    std::filesystem::remove(dir_ / "aec_playback" / "Kit.wav");
    EXPECT_FALSE(is_cached(kit, dir_.path(), index)) << "missing";
}

TEST(CacheDir, IsTheSampleFolderOfTheUserDataDirectoryAndCreatesNothing) {
    const TempDir dir;
    // LOCALAPPDATA is unset so that XDG_DATA_HOME decides the result wherever the test runs.
    const testing::EnvGuard no_local("LOCALAPPDATA", std::nullopt);
    const testing::EnvGuard data("XDG_DATA_HOME", (dir / "data").string());
    EXPECT_EQ(cache_dir(), dir / "data" / "TarkelStudio" / "sample_audio");
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

}  // namespace
}  // namespace tarkel::samples
