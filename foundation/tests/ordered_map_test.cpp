#include "foundation/ordered_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

std::vector<std::string> keys_of(const OrderedMap<std::string, int>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    return keys;
}

// Maps small enough to be compared in turn and large enough to be indexed keep one item per key,
// in insertion order, through replacements, erasures and copies.
TEST(OrderedMap, MapsOfAnySizeFindSetAndEraseTheirKeysInOrder) {
    for (const int size : {3, 8, 9, 40, 1000}) {
        SCOPED_TRACE(size);
        OrderedMap<std::string, int> map;
        std::vector<std::string> order;
        for (int i = 0; i < size; ++i) {
            map.set("key" + std::to_string(i), i);
            order.push_back("key" + std::to_string(i));
        }
        map.set("key0", -2);  // in its place
        EXPECT_EQ(map.size(), static_cast<std::size_t>(size));
        EXPECT_EQ(*map.find(std::string_view("key0")), -2);
        EXPECT_EQ(keys_of(map), order);

        EXPECT_TRUE(map.erase("key1"));
        EXPECT_FALSE(map.erase("key1"));
        EXPECT_FALSE(map.contains("key1"));
        map.set("key1", 1);  // back, at the end
        order.erase(order.begin() + 1);
        order.push_back("key1");
        EXPECT_EQ(keys_of(map), order);

        OrderedMap<std::string, int> copy = map;
        // Every even value goes in one pass; the odd ones stay where they were.
        EXPECT_EQ(copy.erase_if([](const auto& item) { return item.second % 2 == 0; }),
                  static_cast<std::size_t>((size + 1) / 2));
        for (int i = 0; i < size; ++i) {
            const std::string key = "key" + std::to_string(i);
            ASSERT_EQ(copy.contains(key), i % 2 != 0) << key;
            ASSERT_EQ(*map.find(key), i == 0 ? -2 : i) << key << ": the original is its own";
        }
        EXPECT_EQ(map.find("absent"), nullptr);
        copy.set("new", 5);
        EXPECT_EQ(copy.items().back().first, "new");
        EXPECT_FALSE(map.contains("new"));
    }
}

// A path is found by any spelling that compares equal to it, as std::filesystem compares paths.
TEST(OrderedMap, PathKeysAreFoundAsPathsCompare) {
    OrderedMap<std::filesystem::path, int> map;
    for (int i = 0; i < 20; ++i) map.set(std::filesystem::path("/cal") / ("k" + std::to_string(i) + ".dod"), i);
    EXPECT_EQ(*map.find(std::filesystem::path("/cal//k7.dod")), 7);
    EXPECT_EQ(map.find(std::filesystem::path("/cal/k7.dod/")), nullptr) << "a trailing separator is another path";
    map.set("/cal///k3.dod", 33);
    EXPECT_EQ(map.size(), 20u);
    EXPECT_EQ(*map.find(std::filesystem::path("/cal/k3.dod")), 33);
}

// Finding every key of a large map reads a few entries a key (_table_work), where comparing keys
// in turn read half the map on average.
TEST(OrderedMap, LookupsOfALargeMapReadAFewEntriesEach) {
    constexpr std::uint64_t count = 20'000;
    OrderedMap<std::string, std::uint64_t> map;
    for (std::uint64_t i = 0; i < count; ++i) map.set("kit " + std::to_string(i), i);
    const std::uint64_t start = _table_work();
    for (std::uint64_t i = 0; i < count; ++i) ASSERT_EQ(*map.find("kit " + std::to_string(i)), i);
    EXPECT_LT(_table_work() - start, 4 * count);
}

}  // namespace
}  // namespace tarkel::foundation
