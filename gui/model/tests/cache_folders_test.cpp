/*
 * Checks how cache folders are measured, listed as text and removed. Measuring and removal both
 * accept a FolderOps table of callables, so failing_at can make chosen paths fail while all others
 * reach the real file system. Removal adds the paths it could not delete to a list owned by the
 * caller, which the tests compare including its order. Several tests put data outside the cache
 * and link to it, to show that links are not followed below the top folder.
 */
#include "gui/model/cache_folders.h"

#include "foundation/tests/test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;

// Writes exactly the given number of bytes, so the expected totals can be added up from the calls.
void write(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

// The system's operations, but for the paths a test names: those fail as the permissions would
// (the tests may run as root, which no permission stops).
FolderOps failing_at(std::set<fs::path> unlistable, std::set<fs::path> undeletable) {
    FolderOps ops = system_folder_ops();
    // The capture copies the system's operation before the assignment replaces it, so the new
    // callable can pass other paths on without calling itself. Paths are compared as written and
    // only for equality: a file below an unlistable folder is not in the set itself.
    ops.list = [unlistable, list = ops.list](const fs::path& folder, std::error_code& error) {
        if (unlistable.contains(folder)) {
            error = std::make_error_code(std::errc::permission_denied);
            return std::vector<fs::path>();
        }
        return list(folder, error);
    };
    ops.unlink = [undeletable, unlink = ops.unlink](const fs::path& entry) {
        if (undeletable.contains(entry)) return std::make_error_code(std::errc::permission_denied);
        return unlink(entry);
    };
    return ops;
}

TEST(CacheMegabytesText, RoundsToTheNearestWholeMegabyteHalvesToEven) {
    // A megabyte is 1,000,000 bytes here. Exact halves go to the even neighbour: 0.5 gives 0,
    // while 1.5 and 2.5 both give 2. One byte more than half, 500001, already gives 1.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } rows[] = {{0, "0"},       {499999, "0"},  {500000, "0"},          {500001, "1"},
                {1500000, "2"}, {2500000, "2"}, {12345678901, "12346"}, {1000000000000, "1000000"}};
    for (const auto& row : rows) EXPECT_EQ(cache_megabytes_text(row.bytes), row.text) << row.bytes;
}

TEST(CacheFolderLines, NamesEachFolderOnALineOfItsOwn) {
    // The line break stands between the folders only, with none after the last.
    EXPECT_EQ(cache_folder_lines({"/d/sample_audio", "/d/models"}), "/d/sample_audio\n/d/models");
}

class CacheFoldersTest : public ::testing::Test {
protected:
    tarkel::testing::TempDir dir_;
    // Both are only paths until a test writes below them, so an untouched models_ serves as a
    // missing folder.
    fs::path samples_ = dir_ / "sample_audio";
    fs::path models_ = dir_ / "models";
};

TEST_F(CacheFoldersTest, TheTotalCountsEachRegularFileOnceAndNothingThroughALinkBelowTheTop) {
    write(samples_ / ".cache_index.json", 10);
    write(samples_ / "clips" / "Desk.wav", 1000);
    write(samples_ / "clips" / "Desk.wav.part", 5);
    fs::create_symlink(samples_ / "clips" / "Desk.wav", samples_ / "Desk link.wav");
    fs::create_symlink(samples_ / "clips" / "Desk.wav", samples_ / "clips" / "Desk again.wav");
    write(dir_ / "outside" / "big.bin", 7000);
    fs::create_symlink(dir_ / "outside", samples_ / "outside link");
    fs::create_symlink(dir_ / "outside" / "big.bin", samples_ / "big link.bin");
    // A named pipe is neither a regular file nor a folder and adds nothing to the total.
    ASSERT_EQ(::mkfifo((samples_ / "pipe").c_str(), 0600), 0);
    write(samples_ / "locked" / "hidden.bin", 300);
    // The index, the clip and the partial file make 10 + 1000 + 5 = 1015, and the locked folder
    // adds 300 while it can be listed. The links to Desk.wav do not count it again, and the 7000
    // bytes outside stay out.
    EXPECT_EQ(cache_bytes({samples_, models_}), 1015u + 300u);
    EXPECT_EQ(cache_bytes({samples_, models_}, failing_at({samples_ / "locked"}, {})), 1015u)
        << "an unlistable folder adds nothing";

    // A top folder reached through its link is measured.
    const fs::path linked = dir_ / "linked models";
    fs::create_symlink(dir_ / "outside", linked);
    // The same 7000 bytes that were left out behind a lower link count here, and the missing
    // folder adds 0.
    EXPECT_EQ(cache_bytes({dir_ / "missing", linked}), 7000u);
}

TEST_F(CacheFoldersTest, TheRemovalDeletesLinksAsLinksAndTheFoldersThemselves) {
    write(samples_ / ".cache_index.json", 10);
    write(samples_ / "clips" / "Desk.wav", 100);
    write(dir_ / "outside" / "kept.bin", 7);
    fs::create_symlink(dir_ / "outside" / "kept.bin", samples_ / "clips" / "kept link");
    fs::create_symlink(dir_ / "outside", samples_ / "outside link");
    std::vector<std::string> failed;
    remove_cache_folder(samples_, failed);
    remove_cache_folder(models_, failed);  // missing: nothing to do
    EXPECT_TRUE(failed.empty());
    // symlink_status does not follow links, so even a dangling link left at this path would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(samples_)));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "outside" / "kept.bin")) << "what a link leads to stays";
}

TEST_F(CacheFoldersTest, AFailureIsReportedWithEveryFolderAboveItAndTheRestStillGoes) {
    write(models_ / "a" / "b" / "stuck.bin", 5);
    write(models_ / "a" / "b" / "free.bin", 5);
    write(models_ / "other" / "free.bin", 5);
    write(samples_ / "locked" / "x.wav", 5);
    write(samples_ / "free.wav", 5);
    const FolderOps ops = failing_at({samples_ / "locked"}, {models_ / "a" / "b" / "stuck.bin"});
    std::vector<std::string> failed;
    remove_cache_folder(models_, failed, ops);
    // The order is that of the failures, from the bottom up: stuck.bin stays, so b is not empty
    // and cannot go, then a, then the top folder.
    EXPECT_EQ(failed,
              (std::vector<std::string>{(models_ / "a" / "b" / "stuck.bin").string(), (models_ / "a" / "b").string(),
                                        (models_ / "a").string(), models_.string()}));
    EXPECT_FALSE(fs::exists(models_ / "a" / "b" / "free.bin"));
    EXPECT_FALSE(fs::exists(models_ / "other"));

    // Empties the list so that the next comparison sees the paths of the second removal alone.
    failed.clear();
    remove_cache_folder(samples_, failed, ops);
    // The folder that cannot be listed is reported itself; x.wav inside it is not, since it was
    // never seen.
    EXPECT_EQ(failed, (std::vector<std::string>{(samples_ / "locked").string(), samples_.string()}));
    EXPECT_TRUE(fs::exists(samples_ / "locked" / "x.wav")) << "nothing below an unlistable folder is touched";
    EXPECT_FALSE(fs::exists(samples_ / "free.wav"));
}

TEST_F(CacheFoldersTest, ATopFolderThatIsALinkIsReportedOnceAndNothingBehindItIsTouched) {
    write(dir_ / "real" / "model.bin", 5);
    fs::create_symlink(dir_ / "real", models_);
    std::vector<std::string> failed;
    remove_cache_folder(models_, failed);
    EXPECT_EQ(failed, std::vector<std::string>{models_.string()});
    // A link below the top is deleted as an entry, but a link in the place of the top folder is
    // kept.
    EXPECT_TRUE(fs::is_symlink(models_));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "real" / "model.bin"));
}

}  // namespace
}  // namespace tarkel::gui
