/*
 * Takes one registry through insert, re-insert, replace and erase, and checks after the steps
 * which records carry the detached flag. The steps build on each other, so their order matters.
 * The test holds its own pointer to each record and can therefore still read the flag once the
 * registry has let go.
 */
#include "gui/model/file_registry.h"

#include "gui/model/loaded_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

std::shared_ptr<LoadedFile> record(const std::string& path) {
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = path, .basename = path, .sample_rate = 48000});
}

std::vector<std::string> keys_of(const FileRegistry& registry) {
    std::vector<std::string> keys;
    for (const auto& [key, held] : registry.items()) keys.push_back(key);
    return keys;
}

// Workers and queued callbacks keep their own handles on a record; the flag is how they learn
// that the window no longer shows it.
TEST(FileRegistry, DetachesEveryRecordThatLeavesAndNoOther) {
    FileRegistry registry;
    // Two distinct records share the path /x/a.wav, so the replacement below differs from the old
    // record in identity alone, not in key.
    const auto a = record("/x/a.wav"), b = record("/x/b.wav"), swapped = record("/x/a.wav");
    registry.set("/x/a.wav", a);
    registry.set("/x/b.wav", b);
    registry.set("/x/a.wav", a);
    EXPECT_FALSE(a->detached()) << "putting the same record again keeps it";

    registry.set("/x/a.wav", swapped);
    EXPECT_TRUE(a->detached()) << "the replaced record";
    EXPECT_FALSE(swapped->detached());
    EXPECT_EQ(keys_of(registry), (std::vector<std::string>{"/x/a.wav", "/x/b.wav"}))
        << "a replaced key keeps its place";
    ASSERT_NE(registry.find("/x/a.wav"), nullptr);
    EXPECT_EQ(registry.find("/x/a.wav"), swapped);

    EXPECT_TRUE(registry.erase("/x/b.wav"));
    EXPECT_TRUE(b->detached()) << "the dropped record";
    // Erasing a key that is already gone reports false.
    EXPECT_FALSE(registry.erase("/x/b.wav"));
    EXPECT_EQ(registry.find("/x/b.wav"), nullptr);
    EXPECT_FALSE(swapped->detached());
    EXPECT_EQ(registry.size(), 1u);
}

}  // namespace
}  // namespace tarkel::gui
