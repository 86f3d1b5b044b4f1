/*
 * Fills a RenderCache with buffers of chosen byte sizes and checks which entries survive, in what
 * order, and what byte total is reported. The surviving labels are read back oldest first, so one
 * list comparison shows eviction and recency together. An insert or a hit through get() makes an
 * entry the newest, while eviction takes from the oldest end until the total fits the limit or one
 * entry is left.
 */
#include "gui/model/render_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;

constexpr std::int64_t KIB = 1024;
constexpr std::int64_t MIB = 1024 * KIB;

// With the rate fixed, two of these keys match only if label and file both match, so a test can
// hold one label under two keys by changing the file.
RenderKey key(const std::string& source, const std::string& file = "/x/a.wav") {
    return make_render_key({.file_key = file, .source_label = source, .pipeline_rate = 48000});
}

// A mono buffer of `bytes` (a multiple of 4); zeros cost no memory until written.
AudioBuffer of_bytes(std::int64_t bytes) { return AudioBuffer::vector(static_cast<std::size_t>(bytes / 4)); }

std::vector<std::string> sources(const RenderCache& cache) {
    std::vector<std::string> out;
    for (const auto& [k, entry] : cache.entries()) out.push_back(k.source_label());
    return out;
}

// The 512 MiB bound scaled down to 512 KiB; the last row of each case is inserted last.
TEST(RenderCache, EvictsTheOldestWhileTheBytesExceedTheLimit) {
    struct Insert {
        std::string source;
        std::int64_t bytes;
    };
    struct Case {
        std::string name;
        std::int64_t limit;
        std::vector<Insert> inserts;
        std::vector<std::string> kept;
        std::int64_t bytes;
    };
    // In the first row 300 + 200 + 100 = 600 KiB exceeds 512, and dropping "a" leaves 300, so "b"
    // stays. In the third, 900 KiB loses "a" (800) and then "b" (600); "c" is still over the limit
    // but is the entry just inserted, so it is kept.
    for (const Case& row : {
             Case{"300 + 200 then 100 evicts the 300",
                  512 * KIB,
                  {{"a", 300 * KIB}, {"b", 200 * KIB}, {"c", 100 * KIB}},
                  {"b", "c"},
                  300 * KIB},
             Case{"three of 200: the first goes",
                  512 * KIB,
                  {{"a", 200 * KIB}, {"b", 200 * KIB}, {"c", 200 * KIB}},
                  {"b", "c"},
                  400 * KIB},
             Case{"600 alone stays, above the limit",
                  512 * KIB,
                  {{"a", 100 * KIB}, {"b", 200 * KIB}, {"c", 600 * KIB}},
                  {"c"},
                  600 * KIB},
             Case{"the next insert evicts the 600", 512 * KIB, {{"c", 600 * KIB}, {"d", 4}}, {"d"}, 4},
             Case{"exactly at the limit: nothing goes", 1024, {{"a", 512}, {"b", 512}}, {"a", "b"}, 1024},
             Case{"one byte over: the oldest goes", 1023, {{"a", 512}, {"b", 512}}, {"b"}, 512},
             Case{"a replaced key becomes the newest",
                  512 * KIB,
                  {{"a", 100 * KIB}, {"b", 100 * KIB}, {"a", 300 * KIB}, {"c", 100 * KIB}},
                  {"b", "a", "c"},
                  500 * KIB},
         }) {
        SCOPED_TRACE(row.name);
        RenderCache cache(row.limit);
        // In the replacement row the second "a" must take the place of the first: 100 + 300 + 100
        // = 500 KiB fits. Were the old 100 KiB still counted, the total of 600 would push "b" out.
        for (const Insert& insert : row.inserts) cache.put(key(insert.source), of_bytes(insert.bytes), 1.0);
        EXPECT_EQ(sources(cache), row.kept);
        EXPECT_EQ(cache.bytes(), row.bytes);
        EXPECT_EQ(cache.size(), row.kept.size());
    }
}

TEST(RenderCache, AHitSavesTheOldestFromEvictionAndAWalkDoesNot) {
    RenderCache cache(512 * KIB);
    cache.put(key("a"), of_bytes(200 * KIB), 0.5);
    cache.put(key("b"), of_bytes(200 * KIB), 1.0);
    (void)cache.entries();  // reading every entry changes no recency
    const std::optional<ProcCacheEntry> hit = cache.get(key("a"));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->peak, 0.5);
    EXPECT_EQ(sources(cache), (std::vector<std::string>{"b", "a"}));
    // 600 KiB is over the limit again. The hit moved "a" behind "b", so "b" is now the oldest and
    // goes.
    cache.put(key("c"), of_bytes(200 * KIB), 1.0);
    EXPECT_EQ(sources(cache), (std::vector<std::string>{"a", "c"}));
}

TEST(RenderCache, OneBufferUnderTwoKeysCountsTwice) {
    RenderCache cache(512 * KIB);
    const AudioBuffer shared = of_bytes(200 * KIB);
    cache.put(key("beam"), shared, 1.0);
    cache.put(key("beam", "/x/a.wav#2"), shared, 1.0);
    EXPECT_EQ(cache.bytes(), 400 * KIB);
    EXPECT_TRUE(cache.get(key("beam", "/x/a.wav#2"))->buf.same_samples(shared)) << "stored without a copy";
    cache.put(key("other"), of_bytes(200 * KIB), 1.0);
    EXPECT_EQ(sources(cache), (std::vector<std::string>{"beam", "other"}));
    // Both shared entries carry the label "beam", so the file key is needed to tell that the older
    // one was evicted.
    EXPECT_EQ(cache.entries()[0].first.file_key(), "/x/a.wav#2");
}

TEST(RenderCache, MissesDropsAndClearKeepTheCountRight) {
    RenderCache cache(512 * KIB);
    cache.put(key("a"), of_bytes(100 * KIB), 1.0);
    cache.put(key("b", "/x/b.wav"), of_bytes(100 * KIB), 1.0);
    cache.put(key("c"), of_bytes(100 * KIB), 1.0);

    EXPECT_FALSE(cache.get(key("missing")).has_value());
    cache.drop(key("missing"));
    EXPECT_EQ(sources(cache), (std::vector<std::string>{"a", "b", "c"})) << "a miss changes nothing";
    EXPECT_EQ(cache.bytes(), 300 * KIB);

    cache.drop_by([](const RenderKey& k) { return k.file_key() == "/x/a.wav"; });
    EXPECT_EQ(sources(cache), (std::vector<std::string>{"b"}));
    EXPECT_EQ(cache.bytes(), 100 * KIB);

    // The file has to be given too: key("b") alone names "/x/a.wav" and would match nothing here.
    cache.drop(key("b", "/x/b.wav"));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0);

    cache.put(key("d"), of_bytes(100 * KIB), 1.0);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_FALSE(cache.get(key("d")).has_value());
}

TEST(RenderCache, TheWindowsBoundIs512MiB) {
    RenderCache cache;
    EXPECT_EQ(cache.limit(), 536870912);
    cache.put(key("a"), of_bytes(256 * MIB), 1.0);
    // 256 + 256 MiB is exactly 536870912 bytes, which the limit still admits; the four bytes of
    // "c" are the first ones over it and cost the whole of "a".
    cache.put(key("b"), of_bytes(256 * MIB), 1.0);
    EXPECT_EQ(cache.size(), 2u) << "exactly 536870912 bytes evict nothing";
    cache.put(key("c"), of_bytes(4), 1.0);
    EXPECT_EQ(sources(cache), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(cache.bytes(), 256 * MIB + 4);
}

}  // namespace
}  // namespace tarkel::gui
