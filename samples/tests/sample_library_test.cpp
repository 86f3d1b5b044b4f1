/*
 * Pins down the text rules that tie a clip's published key to its place in the cache, without
 * touching the network or the disk. A token of 64 lower-case hex digits sits between the stem and
 * the final extension; stamped_name puts it in, hash_token_of reads it and strip_hash_token takes
 * it out. cache_rel_path applies the strip to the last path component after _sane_relpath has
 * accepted the key, and _url_for turns the untouched key into an address. The error types and the
 * value behaviour of RemoteSample are checked at the end.
 */
#include "samples/sample_library.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <unordered_set>

namespace tarkel::samples {
namespace {

// Both constants have the 64 digits of a SHA-256 in hex; they differ so that a row holding two
// tokens shows which one was taken.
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
    // The token must be exact. With 65 digits, the 64 nearest the extension follow a '7' instead
    // of a point, so nothing is removed. The function knows no folders: in "mix.<T>.d/Kit" the
    // final extension is ".d/Kit", and a folder's token goes.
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
    // Unlike strip_hash_token on the whole text, this keeps the token in the folder name, because
    // just "Kit.<U>.flac" is stripped.
    EXPECT_EQ(cache_rel_path("mix." + T + ".d/sub/Kit." + U + ".flac"), "mix." + T + ".d/sub/Kit.flac");
    EXPECT_EQ(cache_rel_path("Kit." + T + ".flac"), "Kit.flac");
    EXPECT_EQ(cache_rel_path("aec_playback/Plain.wav"), "aec_playback/Plain.wav");
}

TEST(CacheRelPath, RefusesKeysThatWouldLeaveTheCache) {
    struct Row {
        std::string key;
        bool kept;
    };
    // Components equal to "." or ".." are refused, while "a..b" and "x..wav" merely contain points
    // and pass. One letter before a colon reads as a drive, so "C:x.wav" fails but "ab:c/z.wav" is
    // kept. Doubled and trailing slashes are allowed.
    const Row rows[] = {
        {"../x.wav", false},
        {"/x.wav", false},
        {"a\\b.wav", false},
        {"dir/../../x." + T + ".wav", false},
        {"dir/..", false},
        {"./x.wav", false},
        {"a/./b", false},
        {"", false},
        {"C:x.wav", false},
        {"c:/x.wav", false},
        {"dir/x." + T + ".wav", true},
        {"a..b/x..wav", true},
        {"a//b." + T + ".wav", true},
        {"dir/", true},
        {"ab:c/z.wav", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(_sane_relpath(row.key), row.kept);
        EXPECT_EQ(cache_rel_path(row.key).has_value(), row.kept);
    }
    EXPECT_EQ(cache_rel_path("dir/x." + T + ".wav"), "dir/x.wav");
}

TEST(ContentHashNames, StampAndTokenAreTheInversesOfStrip) {
    struct Row {
        std::string name;
        std::string stamped;               // stamped_name(name, T)
        std::optional<std::string> token;  // hash_token_of(stamped)
    };
    // A token counts only when a non-empty extension follows it, so "Kit" and "Kit." can be
    // stamped but not read back. The leading point of ".cfg" does start an extension.
    const Row rows[] = {
        {"Kit.flac", "Kit." + T + ".flac", T},    {"Kit_labels.txt", "Kit_labels." + T + ".txt", T},
        {"Kit", "Kit." + T, std::nullopt},        {".cfg", "." + T + ".cfg", T},
        {"Kit.", "Kit." + T + ".", std::nullopt}, {"archive.tar.gz", "archive.tar." + T + ".gz", T},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stamped_name(row.name, T), row.stamped);
        EXPECT_EQ(hash_token_of(row.stamped), row.token);
        if (row.token) {
            EXPECT_EQ(strip_hash_token(row.stamped), row.name);
        }
    }
    EXPECT_EQ(hash_token_of("Kit_labels." + U + ".txt"), U);
    EXPECT_EQ(hash_token_of("Kit.flac"), std::nullopt);
    EXPECT_EQ(hash_token_of("x." + U + "." + T + ".flac"), T);
    EXPECT_EQ(stamped_name("Kit." + U + ".flac", T), "Kit." + U + "." + T + ".flac")
        << "the token is inserted as it is";
}

TEST(ContentHashNames, TheUrlOfAKeyIsPercentEncodedWithItsSlashesKept) {
    const std::string base = "https://host/sample_audio/";
    EXPECT_EQ(_url_for(base, "aec_playback/Kit." + T + ".flac"), base + "aec_playback/Kit." + T + ".flac");
    // A percent sign in a key is plain text: "%41" becomes "%2541" and is not taken for an encoded
    // "A". Non-ASCII text is encoded byte by byte, so one accented letter gives "%C3%A9".
    EXPECT_EQ(_url_for(base, "Kit (take 2)/Caf\xc3\xa9 %41.wav"), base + "Kit%20%28take%202%29/Caf%C3%A9%20%2541.wav");
    EXPECT_EQ(_url_for(base, "a-b_c.d~e"), base + "a-b_c.d~e");
    EXPECT_EQ(_url_for("https://host/x", "k.wav"), "https://host/xk.wav") << "the base is taken as it is";
}

TEST(SampleErrors, CarryTheirTextAndFlagAndACancelIsNoDownloadError) {
    const SampleDownloadError plain("download failed for k: HTTP 500");
    EXPECT_STREQ(plain.what(), "download failed for k: HTTP 500");
    EXPECT_FALSE(plain.not_found());
    EXPECT_TRUE(SampleDownloadError("gone", true).not_found());
    // The parameter is taken by value so that the exception keeps its own type when thrown. A
    // cancel gets past the Error handler, so code that catches Error does not swallow it.
    const auto caught = [](auto thrown) {
        try {
            throw thrown;
        } catch (const Error&) {
            return std::string("error");
        } catch (const Cancelled&) {
            return std::string("cancelled");
        }
    };
    EXPECT_EQ(caught(SampleDownloadCancelled()), "cancelled");
    EXPECT_EQ(caught(SampleDownloadError("gone", true)), "error");
    EXPECT_TRUE(DEFAULT_BASE_URL.starts_with("https://"));
    // The closing slash matters because _url_for joins base and key with no separator.
    EXPECT_TRUE(DEFAULT_BASE_URL.ends_with("sample_audio/"));
}

TEST(RemoteSample, IsAValueKeyedByBothFields) {
    const RemoteSample kit("aec_playback/Kit." + T + ".flac", T);
    EXPECT_EQ(kit.path(), "aec_playback/Kit." + T + ".flac");
    EXPECT_EQ(kit.sha256(), T);
    // Three values go in and two stay: the second equals the first, while the third shares the
    // path but has another digest.
    const std::unordered_set<RemoteSample> entries = {kit, RemoteSample(kit.path(), T), RemoteSample(kit.path(), U)};
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.contains(RemoteSample("aec_playback/Kit." + T + ".flac", T)));
    EXPECT_FALSE(kit == RemoteSample("Kit." + T + ".flac", T));
}

}  // namespace
}  // namespace tarkel::samples
