#include "samples/sample_library.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace tarkel::samples {
namespace {

const std::string T(64, '7');
const std::string U = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(StripHashToken, RemovesOneWellFormedTokenBeforeTheFinalExtension) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    std::string upper = U;
    upper[10] = 'A';
    const Row rows[] = {
        {"stamped clip", "Kit." + T + ".flac", "Kit.flac"},
        {"stamped sidecar", "Kit_labels." + U + ".txt", "Kit_labels.txt"},
        {"unstamped", "Kit.flac", "Kit.flac"},
        {"upper-case digit", "Kit." + upper + ".flac", "Kit." + upper + ".flac"},
        {"63 digits", "Kit." + T.substr(1) + ".flac", "Kit." + T.substr(1) + ".flac"},
        {"65 digits", "Kit.7" + T + ".flac", "Kit.7" + T + ".flac"},
        {"no extension", "Kit." + T, "Kit." + T},
        {"empty extension", "Kit." + T + ".", "Kit." + T + "."},
        {"only the last token", "x." + U + "." + T + ".flac", "x." + U + ".flac"},
        {"token opens the name", "." + T + ".wav", ".wav"},
        {"no point before the digits", T + ".wav", T + ".wav"},
        {"folders are text too", "mix." + T + ".d/Kit", "mix.d/Kit"},
        {"UTF-8 stem", "Caf\xc3\xa9." + T + ".flac", "Caf\xc3\xa9.flac"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(strip_hash_token(row.text), row.expected);
    }
}

TEST(CacheRelPath, KeepsTheFoldersAndStripsTheTokenOfTheLastComponentOnly) {
    EXPECT_EQ(cache_rel_path("aec_playback/Speech." + T + ".wav"), "aec_playback/Speech.wav");
    EXPECT_EQ(cache_rel_path("mix." + T + ".d/sub/Kit." + U + ".flac"), "mix." + T + ".d/sub/Kit.flac");
    EXPECT_EQ(cache_rel_path("Kit." + T + ".flac"), "Kit.flac");
    EXPECT_EQ(cache_rel_path("aec_playback/Plain.wav"), "aec_playback/Plain.wav");
    EXPECT_EQ(cache_rel_path(""), "");
}

TEST(CacheRelPath, RefusesKeysThatWouldLeaveTheCache) {
    struct Row {
        std::string key;
        bool kept;
    };
    const Row rows[] = {
        {"../x.wav", false},           {"/x.wav", false},        {"a\\b.wav", false},
        {"dir/../../x." + T + ".wav", false}, {"dir/..", false},  {"dir/x." + T + ".wav", true},
        {"a..b/x..wav", true},         {"./x.wav", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(is_cache_safe_key(row.key), row.kept);
        EXPECT_EQ(cache_rel_path(row.key).has_value(), row.kept);
    }
    EXPECT_EQ(cache_rel_path("dir/x." + T + ".wav"), "dir/x.wav");
    EXPECT_EQ(refused_key_line("../x.wav"),
              "[samples] manifest key refused: '../x.wav' (an absolute path, a '..' step or a backslash would leave "
              "the sample cache)\n");
}

TEST(RemoteSample, IsAValueKeyedByBothFields) {
    const RemoteSample kit("aec_playback/Kit." + T + ".flac", T);
    EXPECT_EQ(kit.path(), "aec_playback/Kit." + T + ".flac");
    EXPECT_EQ(kit.sha256(), T);
    const std::unordered_set<RemoteSample> entries = {kit, RemoteSample(kit.path(), T), RemoteSample(kit.path(), U)};
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.contains(RemoteSample("aec_playback/Kit." + T + ".flac", T)));
    EXPECT_FALSE(kit == RemoteSample("Kit." + T + ".flac", T));
}

}  // namespace
}  // namespace tarkel::samples
