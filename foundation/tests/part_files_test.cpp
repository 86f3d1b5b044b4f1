#include "foundation/part_files.h"

#include "foundation/file_io.h"
#include "foundation/process_folders.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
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

// ---- a writer in a process of its own: this program again, for one child test ----

// What the child does, by its environment: journals in TARKEL_PART_JOURNAL when that is set, installs
// the ending handlers, makes a sibling of each target of TARKEL_PART_TARGETS (one a line) with half
// of its bytes, then ends as TARKEL_PART_END says: "SIGINT", "SIGTERM", "exit" (exit(1), as Qt
// ends a program whose display went), "quick_exit" (quick_exit(1), as the program ends when its
// workers do not stop), or "hold" (until the test kills it, or removes the file
// TARKEL_PART_READY, which the child writes once its siblings stand, and it exits).
TEST(PartFilesChild, DISABLED_WritesAndEnds) {
    const char* end = std::getenv("TARKEL_PART_END");
    ASSERT_NE(end, nullptr) << "run by the PartFiles tests";
    if (const char* journal = std::getenv("TARKEL_PART_JOURNAL")) journal_part_folders(journal);
    remove_parts_on_termination();
    std::vector<std::unique_ptr<TemporarySibling>> parts;
    std::istringstream targets(std::getenv("TARKEL_PART_TARGETS") ? std::getenv("TARKEL_PART_TARGETS") : "");
    for (std::string target; std::getline(targets, target);) {
        parts.push_back(std::make_unique<TemporarySibling>(target));
        parts.back()->write("half of it");
    }
    const std::string how = end;
    if (how == "SIGINT") ::raise(SIGINT);
    if (how == "SIGTERM") ::raise(SIGTERM);
    if (how == "hold") {
        const fs::path ready = std::getenv("TARKEL_PART_READY");
        write_file_atomically(ready, "the siblings stand\n");
        (void)tarkel::testing::eventually([&] { return !fs::exists(ready); }, std::chrono::minutes(5));
    }
    if (how == "quick_exit") std::quick_exit(1);
    std::exit(how == "exit" ? 1 : 0);
}

// The child's environment for `end`, with siblings of `targets`, journaled in `journal` unless
// that is empty.
std::vector<std::string> child_env(const std::string& end, const std::vector<fs::path>& targets,
                                   const fs::path& journal = {}, const fs::path& ready = {}) {
    std::string lines;
    for (const fs::path& target : targets) lines += target.string() + "\n";
    std::vector<std::string> env = {"TARKEL_PART_END=" + end, "TARKEL_PART_TARGETS=" + lines,
                                    journal.empty() ? "TARKEL_PART_JOURNAL" : "TARKEL_PART_JOURNAL=" + journal.string(),
                                    "TARKEL_PART_READY=" + ready.string(),
                                    // Its siblings are left on purpose, the process ended mid-test.
                                    tarkel::testing::asan_options_with("detect_leaks=0")};
    return env;
}

const std::vector<std::string> CHILD_ARGS = {"--gtest_also_run_disabled_tests",
                                             "--gtest_filter=PartFilesChild.DISABLED_WritesAndEnds"};

std::string this_program() { return fs::read_symlink("/proc/self/exe").string(); }

// Ctrl-C or SIGTERM during a download or an export once left its temporary sibling for good, and so
// did a library ending the process by exit(), as Qt does when its display goes, and the program's
// own quick_exit when its workers do not stop.
TEST(PartFiles, AnEndThatSkipsTheWritersRemovesTheLiveSiblingsFirst) {
    struct Row {
        const char* end;
        int signal;  // the signal that ends the child, or 0 for its exit status 1
    };
    for (const Row& row : {Row{"SIGINT", SIGINT}, Row{"SIGTERM", SIGTERM}, Row{"exit", 0}, Row{"quick_exit", 0}}) {
        SCOPED_TRACE(row.end);
        const tarkel::testing::TempDir dir, scratch;
        (void)dir.write("prev.wav", "the old export");
        const tarkel::testing::ProgramRun run = tarkel::testing::run_program(
            this_program(), CHILD_ARGS, child_env(row.end, {dir / "prev.wav", dir / "ggml-small.bin"}), scratch.path());
        if (row.signal != 0)
            EXPECT_EQ(run.signal, row.signal) << "the signal still ends the process" << run.out << run.err;
        else
            EXPECT_EQ(run.exit_code, 1) << "the exit keeps its status" << run.out << run.err;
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

// A writer journaled in `journal`, holding siblings of `targets` until the test kills it or lets
// it end by removing its ready file.
class HeldWriter {
public:
    HeldWriter(const fs::path& journal, const std::vector<fs::path>& targets)
        : ready_(scratch_ / "ready"),
          child_(this_program(), CHILD_ARGS, scratch_.path(), std::nullopt,
                 child_env("hold", targets, journal, ready_)) {
        if (!tarkel::testing::eventually([&] { return fs::exists(ready_); }))
            ADD_FAILURE() << "the writer never stood: " << read_file(scratch_ / "program.err");
    }
    [[nodiscard]] pid_t pid() const { return child_.pid(); }
    void kill() {
        ::kill(child_.pid(), SIGKILL);
        (void)child_.wait();
    }
    void let_end() {
        fs::remove(ready_);
        (void)child_.wait();
    }

private:
    tarkel::testing::TempDir scratch_;
    fs::path ready_;
    tarkel::testing::ProgramChild child_;
};

// A start: the journal looked at, then an exit.
void start_with(const fs::path& journal) {
    const tarkel::testing::TempDir scratch;
    const tarkel::testing::ProgramRun run =
        tarkel::testing::run_program(this_program(), CHILD_ARGS, child_env("start", {}, journal), scratch.path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
}

// What a writer killed with no way out (SIGKILL) left beside its targets, in folders no sibling is
// made in again, goes at the next start; what a running writer holds there, and the user's own
// files, stay.
TEST(PartFiles, TheNextStartRemovesWhatAKilledWriterLeftWhereverItWroteAndNothingElse) {
    const tarkel::testing::TempDir dir;
    const fs::path journal = dir / "data" / "part_folders";
    const fs::path exports = dir / "exports", samples = dir / "data" / "sample_audio" / "aec_playback";
    (void)dir.write("exports/notes.txt", "the user's notes");
    (void)dir.write("exports/exp.wav", "the old export");
    (void)dir.write("exports/kept.part", "the user's own .part");
    fs::create_directories(samples);
    const std::vector<std::string> users = names_in(exports);
    const auto part_of = [](const fs::path& folder, pid_t pid) {
        std::vector<std::string> found;
        for (const std::string& name : names_in(folder))
            if (name.find("." + std::to_string(pid) + "-") != std::string::npos && name.ends_with(".part"))
                found.push_back(name);
        return found;
    };

    HeldWriter killed(journal, {exports / "exp.wav", samples / "Kit.flac"});
    HeldWriter running(journal, {exports / "other.wav"});
    const pid_t killed_pid = killed.pid(), running_pid = running.pid();
    ASSERT_EQ(part_of(exports, killed_pid).size(), 1u);
    ASSERT_EQ(part_of(samples, killed_pid).size(), 1u);
    killed.kill();
    EXPECT_EQ(part_of(exports, killed_pid).size(), 1u) << "SIGKILL skips every way out";

    start_with(journal);
    EXPECT_TRUE(part_of(exports, killed_pid).empty());
    EXPECT_TRUE(part_of(samples, killed_pid).empty());
    ASSERT_EQ(part_of(exports, running_pid).size(), 1u) << "a running writer's is its own";
    std::vector<std::string> left = users;
    left.push_back(part_of(exports, running_pid).at(0));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(exports), left);
    EXPECT_EQ(read_file(exports / "exp.wav"), "the old export");

    // Its exit takes its sibling and its record with it, its destructors skipped.
    running.let_end();
    EXPECT_EQ(names_in(exports), users);
    start_with(journal);
    EXPECT_TRUE(names_in(journal).empty()) << "every record gone with its run";
}

}  // namespace
}  // namespace tarkel::foundation
