#include "foundation/part_files.h"

#include "foundation/file_io.h"
#include "foundation/process_folders.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Ctrl-C or SIGTERM during a download or an export once left its temporary sibling for good.
TEST(PartFiles, ASignalThatEndsTheProcessRemovesTheLiveSiblingsFirst) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const tarkel::testing::TempDir dir;
        (void)dir.write("prev.wav", "the old export");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            remove_parts_on_termination();
            TemporarySibling export_file(dir / "prev.wav");
            export_file.write("half of the new one");
            TemporarySibling download(dir / "ggml-small.bin");
            ::raise(signal_number);
            ::_exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "the signal still ends the process";
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"prev.wav"});
        EXPECT_EQ(read_file(dir / "prev.wav"), "the old export");
    }
}

// A sibling names its writer as a process folder does; a killed writer's goes with the next
// sibling made in that folder, a running writer's stays however long it writes.
TEST(PartFiles, ASiblingNamesItsWriterAndGoesWithTheNextWriteOnceTheWriterIsKilled) {
    const tarkel::testing::TempDir dir;
    const std::string mark =
        "." + std::to_string(::getpid()) + "-" + std::to_string(process_start_time(::getpid()).value()) + "-";
    {
        const TemporarySibling mine(dir / "take.wav");
        const std::string name = mine.path().filename().string();
        EXPECT_TRUE(name.starts_with("take.wav" + mark)) << name;
        EXPECT_EQ(name.size(), ("take.wav" + mark).size() + 6 + 5) << name;
        EXPECT_TRUE(name.ends_with(".part")) << name;
    }

    (void)dir.write("take.wav", "the old take");
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        TemporarySibling half(dir / "take.wav");
        half.write("half of the new take");
        (void)!::write(ready[1], "r", 1);
        char byte = 0;
        (void)!::read(hold[0], &byte, 1);  // until the test kills it
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const std::vector<std::string> held = names_in(dir.path());
    ASSERT_EQ(held.size(), 2u);
    EXPECT_TRUE(held[1].starts_with("take.wav." + std::to_string(writer) + "-")) << held[1];

    write_file_atomically(dir / "notes.txt", "a write beside a running writer");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"notes.txt", held[0], held[1]}));

    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"notes.txt", held[0], held[1]}))
        << "SIGKILL skips every way out";
    write_file_atomically(dir / "notes.txt", "the next write");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"notes.txt", "take.wav"}));
    EXPECT_EQ(read_file(dir / "take.wav"), "the old take");
    for (const int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);
}

TEST(PartFiles, TheSweepRemovesOnlySiblingsWhoseWriterIsGoneOrOldOnesThatNameNone) {
    const tarkel::testing::TempDir dir;
    const std::uint64_t start = process_start_time(::getpid()).value();
    const auto writer = [&](std::uint64_t started) {
        return "." + std::to_string(::getpid()) + "-" + std::to_string(started) + "-";
    };
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Row {
        std::string name;
        bool old;
        bool swept;
    };
    const std::vector<Row> rows = {
        // Named as siblings were before they named their writer: by age alone.
        {"ggml-small.bin.Ab12Cd.part", true, true},
        {"ggml-base.bin.Xy34Zw.part", false, false},  // another process's download, being written
        {"ggml-base.bin.Ab12C_.part", true, false},
        {"notes.part", true, false},
        {"ggml-tiny.bin", true, false},
        // Naming their writer: this process under another start time is another process, gone.
        {"take.wav" + writer(start + 1) + "Ab12Cd.part", false, true},
        {"a.b-c.d" + writer(start + 1) + "Ab12Cd.part", false, true},
        {"take.wav" + writer(start) + "Ab12Cd.part", true, false},  // this process's, however old
        {"take.wav.1-" + std::to_string(start) + "-Ab12C_.part", true, false},
        {"take.wav.0-" + std::to_string(start + 1) + "-Ab12Cd.part", true, false},
        {writer(start + 1).substr(1) + "Ab12Cd.part", true, false},
    };
    for (const Row& row : rows) {
        (void)dir.write(row.name, "x");
        if (row.old) fs::last_write_time(dir / row.name, hour_ago);
    }
    sweep_stale_parts(dir.path());
    std::vector<std::string> kept;
    for (const Row& row : rows)
        if (!row.swept) kept.push_back(row.name);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir.path()), kept);
    sweep_stale_parts(dir / "missing");  // nothing to sweep, nothing thrown
}

}  // namespace
}  // namespace tarkel::foundation
