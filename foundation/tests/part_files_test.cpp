#include "foundation/part_files.h"

#include "foundation/file_io.h"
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

// Ctrl-C or SIGTERM during a download or an export once left "<file>.XXXXXX.part" for good.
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

TEST(PartFiles, TheSweepRemovesOnlyOldSiblingsLeftByEarlierProcesses) {
    const tarkel::testing::TempDir dir;
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name :
         {"ggml-small.bin.Ab12Cd.part", "notes.part", "ggml-base.bin.Ab12C_.part", "ggml-tiny.bin"}) {
        (void)dir.write(name, "x");
        fs::last_write_time(dir / name, hour_ago);
    }
    (void)dir.write("ggml-base.bin.Xy34Zw.part", "another process's download, being written");
    sweep_stale_parts(dir.path());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ggml-base.bin.Ab12C_.part", "ggml-base.bin.Xy34Zw.part",
                                                              "ggml-tiny.bin", "notes.part"}));
    sweep_stale_parts(dir / "missing");  // nothing to sweep, nothing thrown
}

}  // namespace
}  // namespace tarkel::foundation
