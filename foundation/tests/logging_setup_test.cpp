// The log, the crash reports and the native-fault dumper change process-wide state, so each
// scenario runs in its own tarkel_logging_probe process (logging_probe.cpp) with XDG_DATA_HOME
// pointing at a fresh temporary folder; these tests read what it left on disk and the console.
#include "foundation/logging_setup.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ProbeRun = tarkel::testing::ProgramRun;

using tarkel::foundation::read_file;

// Binary mode keeps the bytes as given, which the rows with undecodable text rely on. The stream
// closes on return, so a probe started afterwards reads the complete file.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A final newline adds no empty last line: "a\nb\n" gives two entries. An empty text gives none,
// so callers check the size before they index.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The search moves on by one character after a hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Returns bare names in sorted order. The stamps in them have a fixed width, so name order is also
// time order. A folder that does not exist counts as one without crash files.
std::vector<std::string> crash_files(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("crash_") && name.ends_with(".log")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    // A failed stat gives 0, which cannot pass for the 0600 the tests expect.
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// True when `text` has the shape of `pattern`, where '#' stands for one decimal digit.
bool fits(std::string_view text, std::string_view pattern) {
    // Equal lengths are settled first, so the loop can index both texts with the same i.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '#' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

// A banner label: two blanks, one or two lower-case words, a colon, blanks up to 14 characters.
bool is_banner_label(std::string_view label) {
    // The label is exactly as wide as the value column's offset: "  log file:   " is 2 blanks, 8
    // characters, a colon and 3 blanks, 14 in all.
    if (label.size() != 14 || !label.starts_with("  ")) return false;
    const auto colon = label.find(':');
    // A colon at position 2 would leave no word between the blanks and the colon, and front() and
    // back() below need at least one character.
    if (colon == std::string_view::npos || colon < 3) return false;
    const auto words = label.substr(2, colon - 2);
    if (words.front() == ' ' || words.back() == ' ' || std::count(words.begin(), words.end(), ' ') > 1) return false;
    if (!std::all_of(words.begin(), words.end(), [](char c) { return c == ' ' || (c >= 'a' && c <= 'z'); }))
        return false;
    // At least one blank must follow the colon, so a label whose colon is its 14th character is
    // refused.
    const auto pad = label.substr(colon + 1);
    return !pad.empty() && std::all_of(pad.begin(), pad.end(), [](char c) { return c == ' '; });
}

std::string local_stamp(std::time_t when, const char* format) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[64];
    // strftime returns the number of characters it wrote, which is the length of the string built
    // here; it returns 0 if the result does not fit, and the string is then empty.
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

// Each test gets a temporary folder of its own. Runs within one test share it, so a second run
// finds the log and crash files that the first one left, which the rotation and salvage tests
// build on.
class LoggingProbe : public ::testing::Test {
protected:
    // Runs one scenario with the data folder under home_ (or `data_home` when given).
    ProbeRun run(const std::string& scenario, const std::string& data_home = {}) {
        // LC_ALL decides the locale the banner has to show, so the expected "de_DE" does not
        // depend on the machine's own settings.
        return tarkel::testing::run_program(std::string(TARKEL_TEST_BIN_DIR) + "/tarkel_logging_probe", {scenario},
                                            {"XDG_DATA_HOME=" + (data_home.empty() ? home_.string() : data_home),
                                             "LOCALAPPDATA=", "LC_ALL=de_DE.UTF-8"},
                                            home_);
    }

    fs::path log() const { return data_dir_ / "application.log"; }

    // The order of these three members matters: home_ refers to the path inside temp_, and
    // data_dir_ is built from home_, so each must be declared after the one it uses.
    tarkel::testing::TempDir temp_;
    const fs::path& home_ = temp_.path();
    const fs::path data_dir_ = home_ / "TarkelStudio";
};

// ---- the log file ----

TEST_F(LoggingProbe, BannerHasItsEightLinesAndTheRunEndsWithTheFooter) {
    const ProbeRun run1 = run("session");
    ASSERT_EQ(run1.exit_code, 0) << run1.err;
    const std::string text = read_file(log());
    const auto lines = lines_of(text);
    // Eight banner lines and at least one line of the run; stopping here keeps the indexing below
    // within the vector.
    ASSERT_GE(lines.size(), 9u);

    // The test asks the running system itself. The probe runs on the same machine, so its platform
    // and arch lines must show the same values.
    struct utsname system {};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(lines[0], "=== Velmora Tarkel Interface v2026.11.6 ===");
    EXPECT_TRUE(fits(lines[1], "  started at: ####-##-## ##:##:##")) << lines[1];
    EXPECT_EQ(lines[2],
              std::string("  platform:   ") + system.sysname + " " + system.release + " (" + system.version + ")");
    EXPECT_EQ(lines[3], std::string("  arch:       ") + system.machine);
    EXPECT_GT(lines[4].size(), 14u) << "the runtime line has a value";
    EXPECT_EQ(lines[5], "  locale:     de_DE");
    EXPECT_EQ(lines[6], "  log file:   " + log().string());
    EXPECT_EQ(lines[7], std::string(40, '='));
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(lines[i]);
        // Label of two blanks, words and a colon, padded so every value starts at column 15.
        EXPECT_TRUE(is_banner_label(std::string_view(lines[i]).substr(0, 14)));
        EXPECT_NE(lines[i][14], ' ');
    }
    EXPECT_TRUE(run1.err.starts_with(lines[0] + "\n")) << "the banner shows on the console too";

    // The probe writes through write_out, write_err and the three standard streams. All five
    // routes must end up in the log, each as a complete line.
    for (const char* line : {"[probe] out line", "[probe] err line", "[probe] iostream out 42", "[probe] iostream err",
                             "[probe] iostream log"}) {
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line;
    }
    EXPECT_TRUE(fits(lines.back(), "=== exited normally at ####-##-## ##:##:## ===")) << lines.back();
    // After shutdown_logging a write still reaches the console but no longer the file, so the
    // footer stays the log's last line.
    EXPECT_EQ(text.find("after shutdown"), std::string::npos);
    EXPECT_NE(run1.err.find("[probe] after shutdown"), std::string::npos);
    EXPECT_NE(run1.out.find("[probe] iostream out 42\n"), std::string::npos);
    // Only the owner may read or write the log.
    EXPECT_EQ(mode_of(log()), 0600u);
    EXPECT_TRUE(crash_files(data_dir_).empty());
}

TEST_F(LoggingProbe, EachLaunchMovesThePreviousLogToDotOne) {
    fs::create_directories(data_dir_);
    write_file(data_dir_ / "application.log.1", "left by an older run\n");
    ASSERT_EQ(run("session").exit_code, 0);
    EXPECT_EQ(read_file(data_dir_ / "application.log.1"), "left by an older run\n")
        << "a first launch has no log to move and leaves application.log.1 alone";

    // Read before the second launch, which moves this log to application.log.1 in place of the
    // older one there.
    const std::string first = read_file(log());
    ASSERT_EQ(run("session").exit_code, 0);
    EXPECT_EQ(read_file(data_dir_ / "application.log.1"), first);
    EXPECT_TRUE(read_file(log()).starts_with("=== Velmora Tarkel Interface v"));
}

TEST_F(LoggingProbe, WithoutAConsoleEveryWriteStillReachesTheFile) {
    const ProbeRun result = run("no-console");
    ASSERT_EQ(result.exit_code, 0);
    // The probe has removed both of its console streams, so nothing may arrive here although the
    // process does have pipes to write to.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string text = read_file(log());
    EXPECT_NE(text.find("[probe] tee line\n"), std::string::npos);
    // With no console behind it, the stream still answers: a write reports 0 characters instead of
    // no count, isatty is false, and fileno throws. The facts line reaches the log through that
    // same stream.
    EXPECT_NE(text.find("[probe] count=0 isatty=no fileno=fails\n"), std::string::npos);
    EXPECT_NE(text.find("[probe] iostream out\n"), std::string::npos);
    EXPECT_NE(text.find("!!! CRASH probe report without console\n"), std::string::npos);
    EXPECT_NE(text.find("  fatal:  no (the app keeps running)\n"), std::string::npos);
    EXPECT_EQ(crash_files(data_dir_).size(), 1u);
}

TEST_F(LoggingProbe, AnUnwritableDataFolderGivesOneLineAndTheProgramRunsOn) {
    const fs::path blocker = home_ / "not-a-folder";
    // A plain file stands where a folder is needed, so opening anything beneath it fails with
    // ENOTDIR, whichever user runs the test.
    write_file(blocker, "a file where the data folder should be");
    const ProbeRun result = run("main-error", blocker.string());
    EXPECT_EQ(result.exit_code, 1);
    // The failed opening is announced once, even though the run goes on to report a crash.
    EXPECT_EQ(count_of(result.err, "[logging] couldn't open "), 1u) << result.err;
    EXPECT_NE(result.err.find("[logging] couldn't open " + (blocker / "TarkelStudio" / "application.log").string() +
                              ": OsError: " + std::strerror(ENOTDIR) + "\n"),
              std::string::npos)
        << result.err;
    // Without a log file the report still appears on the console, and the attempt to save a crash
    // file names the path that could not be written.
    EXPECT_NE(result.err.find("!!! CRASH unhandled exception in main()\n"), std::string::npos);
    EXPECT_NE(result.err.find("[logging] couldn't write " + (blocker / "TarkelStudio").string() + "/crash_"),
              std::string::npos)
        << result.err;
    // No file was saved, so the log must not claim that one was.
    EXPECT_EQ(result.err.find("[logging] crash log saved to "), std::string::npos);
}

TEST_F(LoggingProbe, AForeignTraceIsNotedOnceAndSavesOneCrashFile) {
    ASSERT_EQ(run("foreign").exit_code, 0);
    const std::string text = read_file(log());
    const std::string note =
        "!!! CRASH a traceback was printed above by another component (it did not pass through the crash hooks)\n";
    // The probe prints three headers: one split over two writes, then two whole ones. Only the
    // first whole one draws the note; the second adds no further note.
    EXPECT_EQ(count_of(text, note), 1u);
    // The note follows the first whole header (the one printed through std::cerr), not the split one.
    EXPECT_NE(text.find("ValueError: first foreign\n" + note), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "[logging] crash log saved to "), 1u);
    const auto files = crash_files(data_dir_);
    ASSERT_EQ(files.size(), 1u);
    const std::string saved = read_file(data_dir_ / files[0]);
    EXPECT_NE(saved.find(note), std::string::npos);
    // The second trace is printed after the crash file was first saved, so it can be in there only
    // if the file was brought up to date later.
    EXPECT_NE(saved.find("second foreign"), std::string::npos) << "refreshed at the clean exit";
    // The log's last line is also the crash file's last, which shows that the update reaches to
    // the very end of the run.
    EXPECT_TRUE(saved.ends_with(lines_of(text).back() + "\n"));
}

// ---- crash reports ----

TEST_F(LoggingProbe, ThreadAndCleanUpErrorsAreReportedWithoutEndingTheProgram) {
    const ProbeRun result = run("thread-errors");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string text = read_file(log());
    const std::string thread_block =
        "\n!!! CRASH unhandled exception in thread 'probe-worker'\n"
        "  when:   ";
    // The block opens with a newline, so at + 1 skips the blank line and block[0] is the title;
    // "when", "thread" and "fatal" follow as 1 to 3.
    const auto at = text.find(thread_block);
    ASSERT_NE(at, std::string::npos) << text;
    const auto block = lines_of(text.substr(at + 1));
    ASSERT_GE(block.size(), 7u);
    EXPECT_TRUE(fits(block[1], "  when:   ####-##-## ##:##:##")) << block[1];
    EXPECT_EQ(block[2], "  thread: probe-worker");
    EXPECT_EQ(block[3], "  fatal:  yes");
    EXPECT_EQ(block[4], "Traceback (most recent call last):");
    const auto last = std::find(block.begin(), block.end(), "tarkel::Error: worker gave up on block 7");
    ASSERT_NE(last, block.end());
    // The trace lists the most recent call last, so the line just above the error text is the
    // innermost frame. The probe's function has external linkage and is not inlined, which keeps
    // its name there.
    EXPECT_NE((last - 1)->find("probe_worker_fails()"), std::string::npos) << "the innermost frame is the throw site";

    EXPECT_NE(text.find("[probe] still running after the worker\n"), std::string::npos);
    EXPECT_NE(text.find("\n!!! CRASH unraisable exception (Exception ignored in: PluginStream 'beam')\n"),
              std::string::npos);
    EXPECT_NE(text.find("  fatal:  no (the app keeps running)\n"), std::string::npos);
    EXPECT_NE(text.find("tarkel::Error: stream closed twice\n"), std::string::npos);
    EXPECT_NE(text.find("[probe] still running after the clean-up\n"), std::string::npos);
    // The probe also starts a thread that throws Cancelled. That counts as a normal end, so not
    // even the thread's name may show up in the log.
    EXPECT_EQ(text.find("probe-cancel"), std::string::npos) << "a cancelled thread ends quietly";

    // Both reports share the run's one crash file, refreshed at the clean exit.
    const auto files = crash_files(data_dir_);
    ASSERT_EQ(files.size(), 1u);
    // The two files are equal byte for byte, so the crash file also holds the saved lines, the
    // footer and whatever was logged after each report.
    EXPECT_EQ(read_file(data_dir_ / files[0]), text);
    // Two saved lines with one path: the second report added to the first one's file instead of
    // starting another.
    EXPECT_EQ(count_of(text, "[logging] crash log saved to " + (data_dir_ / files[0]).string() + "\n"), 2u);
    EXPECT_EQ(mode_of(data_dir_ / files[0]), 0600u);
}

TEST_F(LoggingProbe, AnErrorEscapingMainIsReportedAndEndsWithStatusOne) {
    const ProbeRun result = run("main-error");
    EXPECT_EQ(result.exit_code, 1);
    const std::string text = read_file(log());
    EXPECT_NE(text.find("\n!!! CRASH unhandled exception in main()\n"), std::string::npos);
    EXPECT_NE(text.find("std::runtime_error: main window could not be built\n"), std::string::npos);
    EXPECT_NE(text.find("probe_startup_fails()"), std::string::npos);
    // This scenario returns from main without calling shutdown_logging, so no footer may claim a
    // normal end.
    EXPECT_EQ(text.find("=== exited normally"), std::string::npos);
    EXPECT_NE(result.err.find("!!! CRASH unhandled exception in main()\n"), std::string::npos) << "console too";
    const auto files = crash_files(data_dir_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(fits(files[0], "crash_########_######.log")) << files[0];
    const std::string saved = read_file(data_dir_ / files[0]);
    EXPECT_NE(saved.find("!!! CRASH unhandled exception in main()"), std::string::npos);
    // The copy is made first and the saved line logged afterwards. With no clean exit to refresh
    // it, the crash file lacks that line.
    EXPECT_EQ(saved.find("[logging] crash log saved to "), std::string::npos) << "the copy precedes its saved line";
}

TEST_F(LoggingProbe, AnUncaughtErrorIsReportedBeforeTheProcessAborts) {
    const ProbeRun result = run("uncaught");
    // With no handler for the error, std::terminate aborts the process, so it ends by a signal and
    // not with an exit status.
    EXPECT_EQ(result.signal, SIGABRT);
    const std::string text = read_file(log());
    EXPECT_NE(text.find("\n!!! CRASH unhandled exception\n  when:   "), std::string::npos) << text;
    EXPECT_NE(text.find("std::runtime_error: main window could not be built\n"), std::string::npos);
    // SIGABRT is a fatal signal as well. Once the error has been reported, a stack dump on top
    // would record the same failure twice.
    EXPECT_EQ(text.find("Fatal signal"), std::string::npos) << "the abort after a report is no native fault";
    ASSERT_EQ(crash_files(data_dir_).size(), 1u);

    // That run saved its own crash file, so the next start salvages nothing.
    const ProbeRun next = run("session");
    ASSERT_EQ(next.exit_code, 0);
    EXPECT_EQ(crash_files(data_dir_).size(), 1u);
    EXPECT_EQ(next.err.find("previous session ended"), std::string::npos);
}

TEST_F(LoggingProbe, AReportBeforeTheLogSavesExactlyItsBlock) {
    const ProbeRun result = run("early-report");
    ASSERT_EQ(result.exit_code, 0);
    const auto files = crash_files(data_dir_);
    ASSERT_EQ(files.size(), 1u);
    // The probe prints the path that report_crash returned, so this ties the return value to the
    // file that is really there.
    EXPECT_EQ(result.out, (data_dir_ / files[0]).string() + "\n");
    const std::string saved = read_file(data_dir_ / files[0]);
    // The console gets the same block as the file and then the saved line. Exact equality also
    // shows that no banner was written, since init_logging was never called.
    EXPECT_EQ(result.err, saved + "[logging] crash log saved to " + (data_dir_ / files[0]).string() + "\n");
    const auto block = lines_of(saved);
    ASSERT_GE(block.size(), 7u);
    // Here the leading blank line is kept, so each index is one higher than in a block cut after
    // it: title at 1, "fatal" at 4, stack header at 5.
    EXPECT_EQ(block[0], "");
    EXPECT_EQ(block[1], "!!! CRASH probe report before the log");
    EXPECT_EQ(block[5], "Stack (no exception):");
    EXPECT_NE(block.back().find("tarkel::foundation::report_crash"), std::string::npos)
        << "the stack ends inside the report: " << block.back();
    // Reporting alone must not create the log; only the crash file is written.
    EXPECT_FALSE(fs::exists(log()));
}

// A failure reported on every tick: each report adds its own part of the log to the one crash
// file (the same file throughout, never rebuilt), up to MAX_CRASH_LOG_BYTES, where one line says
// where the rest is; the file is the log's own beginning up to there.
TEST_F(LoggingProbe, ReportAfterReportAddsToOneCrashFileWithinItsBound) {
    const ProbeRun result = run("report-flood");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto files = crash_files(data_dir_);
    ASSERT_EQ(files.size(), 1u);
    const std::string saved = read_file(data_dir_ / files[0]);
    const std::string text = read_file(log());
    // The probe logs 200 ticks of 30,000 filler characters, 6,000,000 bytes before the reports are
    // counted. A smaller log would not put the bound to the test.
    ASSERT_GT(text.size(), 5'000'000u) << "the log grew past the bound";
    EXPECT_LE(saved.size(), tarkel::foundation::MAX_CRASH_LOG_BYTES);
    // The log itself has no such bound: every one of the 200 reports is in it, also those that the
    // crash file had no room for.
    EXPECT_EQ(count_of(text, "!!! CRASH probe flood"), 200u);
    const std::string full =
        "[logging] this crash file is full; the rest of the run's reports are in application.log\n";
    // The min keeps the subtraction in the failure message from wrapping round when the file is
    // shorter than 300 bytes.
    ASSERT_TRUE(saved.ends_with(full)) << saved.substr(saved.size() - std::min<std::size_t>(saved.size(), 300));
    // With the closing notice cut off, what remains must be an exact prefix of the log, with no
    // gap and nothing repeated between one report's part and the next.
    const std::string copied = saved.substr(0, saved.size() - full.size());
    EXPECT_EQ(text.substr(0, copied.size()), copied);
    // Well over the first report must have been added; a file that stopped growing after a few
    // would still pass the prefix check.
    EXPECT_GT(count_of(copied, "!!! CRASH probe flood"), 100u);
    // The probe prints one line, "<first inode> <last inode>". Equal numbers mean that the file
    // was extended in place, since replacing it by a newly written one would change the inode.
    const auto inodes = lines_of(result.out);
    ASSERT_EQ(inodes.size(), 1u) << result.out;
    const std::string first = inodes[0].substr(0, inodes[0].find(' '));
    EXPECT_NE(first, "none");
    EXPECT_EQ(inodes[0], first + " " + first) << "the crash file is added to, not written anew";
}

// The first report of a run whose log is already past the bound: the crash file keeps the banner
// and the newest part of the log, the report at its end, and says what it leaves out.
TEST_F(LoggingProbe, ALogPastTheBoundKeepsItsBannerAndItsNewestPartInTheCrashFile) {
    // One report after 100 lines of 60,000 filler characters, so the log is already about
    // 6,000,000 bytes long when the crash file is first made.
    const ProbeRun result = run("long-log-report");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto files = crash_files(data_dir_);
    ASSERT_EQ(files.size(), 1u);
    const std::string saved = read_file(data_dir_ / files[0]);
    const std::string text = read_file(log());
    EXPECT_LE(saved.size(), tarkel::foundation::MAX_CRASH_LOG_BYTES);
    EXPECT_TRUE(saved.starts_with("=== Velmora Tarkel Interface v")) << saved.substr(0, 200);
    // The first "[logging] " in the crash file opens the notice about the left-out part.
    // Everything before it is the kept beginning of the log.
    const std::size_t gap = saved.find("[logging] ");
    ASSERT_NE(gap, std::string::npos);
    const std::size_t gap_end = saved.find('\n', gap) + 1;
    EXPECT_EQ(text.substr(0, gap), saved.substr(0, gap)) << "the log's beginning";
    // The footer the clean exit adds no longer fits: the file says so.
    const std::string full =
        "[logging] this crash file is full; the rest of the run's reports are in application.log\n";
    ASSERT_TRUE(saved.ends_with(full));
    // The crash file is thus beginning, gap notice, tail, full notice; this takes the tail by
    // cutting off the other three.
    const std::string tail = saved.substr(gap_end, saved.size() - gap_end - full.size());
    // The copy was made just before the report's saved line.
    const std::size_t copied_to = text.find("[logging] crash log saved to ");
    ASSERT_NE(copied_to, std::string::npos);
    // The tail must fit between the kept beginning and the saved line. This also keeps the
    // unsigned subtractions below from wrapping round.
    ASSERT_GE(copied_to, tail.size() + gap);
    const std::size_t tail_at = copied_to - tail.size();
    // The count in the notice is the distance between the two kept parts: with the beginning
    // ending at 500 and the tail starting at 1,500, it has to say 1000 bytes.
    EXPECT_EQ(saved.substr(gap, gap_end - gap),
              "[logging] " + std::to_string(tail_at - gap) + " bytes of application.log left out here\n");
    EXPECT_EQ(text.substr(tail_at, tail.size()), tail);
    // The newest part is the one kept because it holds the report, which is what the crash file is
    // for.
    EXPECT_NE(tail.find("!!! CRASH probe report after a long log"), std::string::npos);
}

TEST_F(LoggingProbe, AFatalQtMessageIsWrittenAndReported) {
    const ProbeRun result = run("qt-fatal");
    // The handler returns even after a fatal message, so the probe runs on to its own clean exit
    // with status 0.
    ASSERT_EQ(result.exit_code, 0);
    const std::string text = read_file(log());
    EXPECT_NE(text.find("\n[qt:warning] probe warning [widget.cpp:12]\n"), std::string::npos);
    // The probe passes level 99, which names no known type. The message is logged as info instead
    // of being lost, and without a source location since none was given.
    EXPECT_NE(text.find("\n[qt:info] probe odd level\n"), std::string::npos);
    EXPECT_NE(text.find("\n[qt:fatal] probe fatal [main.cpp:3]\n"), std::string::npos);
    EXPECT_NE(text.find("\n!!! CRASH Qt fatal error: probe fatal [main.cpp:3]\n"), std::string::npos);
    // A Qt message brings no exception along, so the report shows the stack of the call instead of
    // a trace.
    EXPECT_NE(text.find("  fatal:  yes\nStack (no exception):\n"), std::string::npos);
    EXPECT_EQ(crash_files(data_dir_).size(), 1u);
}

TEST_F(LoggingProbe, PruningKeepsTheNewestTenCrashFiles) {
    // The new report's file counts towards the ten: 12 old files and 1 new make 13, so the 3
    // oldest go.
    struct Row {
        const char* name;
        int old_files;
        int expected_deleted;  // the oldest ones go
    };
    const std::vector<Row> rows = {
        {"nine old and the new one: nothing goes", 9, 0},
        {"ten old and the new one: the oldest goes", 10, 1},
        {"twelve old and the new one: three go", 12, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share the fixture's folder, so the files of one row must be gone before the
        // next is set up.
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
        std::vector<std::string> old;
        for (int i = 0; i < row.old_files; ++i) {
            // Stamps from the year 2000 sort before that of any new report. The index is padded to
            // two digits so that name order matches age: 000009 comes before 000010.
            old.push_back("crash_20000101_0000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".log");
            write_file(data_dir_ / old.back(), "old\n");
        }
        // Matches neither the prefix nor the suffix of a crash file, so pruning has to pass over
        // it.
        write_file(data_dir_ / "notes.txt", "not a crash log\n");
        ASSERT_EQ(run("report").exit_code, 0);
        const auto files = crash_files(data_dir_);
        EXPECT_EQ(files.size(), std::min(10, row.old_files + 1));
        // Checks which files went and not just how many: indices below expected_deleted must be
        // gone and the others still there.
        for (int i = 0; i < row.old_files; ++i)
            EXPECT_EQ(fs::exists(data_dir_ / old[i]), i >= row.expected_deleted) << old[i];
        EXPECT_TRUE(fs::exists(data_dir_ / "notes.txt"));
    }
}

TEST_F(LoggingProbe, ACrashFileOfAnotherRunIsNeverReplaced) {
    fs::create_directories(data_dir_);
    // Taken before the probe starts, so its report falls in this second or a later one.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    // The probe reports within these seconds; nine of them, so with the new file pruning keeps all.
    for (int second = 0; second < 9; ++second) {
        // Occupies the names for now up to now + 8. Whichever of these seconds the probe reports
        // in, the plain name for it already exists.
        taken.push_back(local_stamp(now + second, "crash_%Y%m%d_%H%M%S.log"));
        write_file(data_dir_ / taken.back(), "another run\n");
    }
    ASSERT_EQ(run("report").exit_code, 0);
    // Each file must keep its content: a report may neither overwrite nor extend a file that it
    // did not create itself.
    for (const auto& name : taken) EXPECT_EQ(read_file(data_dir_ / name), "another run\n") << name;
    const auto files = crash_files(data_dir_);
    ASSERT_EQ(files.size(), taken.size() + 1);
    // The new file is the one name that is not among those made above.
    const auto fresh = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
        return std::find(taken.begin(), taken.end(), f) == taken.end();
    });
    ASSERT_NE(fresh, files.end());
    // When the plain name is taken, "_1" goes before the extension.
    EXPECT_TRUE(fits(*fresh, "crash_########_######_1.log")) << *fresh;
    // Still in time order: right after the taken name of its own second.
    const std::string base = fresh->substr(0, fresh->size() - std::string("_1.log").size()) + ".log";
    // A dot sorts before an underscore, so crash_20000101_000005.log comes directly before
    // crash_20000101_000005_1.log, and pruning by name still treats the two as neighbours in time.
    EXPECT_EQ(*(fresh - 1), base);
}

// ---- native faults and the salvage of the previous log ----

// The "  #<n> " frame lines at the start of a dumped stack, in order.
std::vector<std::string> frame_lines(const std::string& stack) {
    // The search starts at the first newline, which skips the thread's title line. Each frame must
    // carry the next number, counted by the lines found so far, so frames #0, #1, #3 give two
    // lines. The last line may lack a newline: it is taken up to the end and the loop then stops.
    std::vector<std::string> lines;
    std::size_t at = stack.find('\n');
    while (at != std::string::npos && at + 1 < stack.size()) {
        const std::size_t end = stack.find('\n', at + 1);
        const std::string line = stack.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!line.starts_with("  #" + std::to_string(lines.size()) + " 0x")) break;
        lines.push_back(line);
        at = end;
    }
    return lines;
}

// Whether a frame line names `symbol` (as the linker has it, mangled: a symboliser demangles later)
// and an offset into the module whose file name holds `module`.
bool fits_frame(const std::string& line, const std::string& symbol, const std::string& module) {
    // A plain substring search is enough for a mangled name, because _Z23probe_bad_memory_accessv
    // contains the function's own name. The last " (" separates symbol from module, and each side
    // must have its own "+0x" offset. A missing offset gives npos, which is not below open, so the
    // line is refused.
    const std::size_t name = line.find(symbol);
    const std::size_t open = line.rfind(" (");
    return name != std::string::npos && open != std::string::npos && name < open && line.find("+0x", name) < open &&
           line.find(module, open) != std::string::npos && line.find("+0x", open) != std::string::npos &&
           line.ends_with(")");
}

TEST_F(LoggingProbe, ANativeFaultDumpsEveryThreadAndTheNextStartSalvagesTheLog) {
    const ProbeRun fault = run("native-fault");
    // The dump must not swallow the fault: the process still ends by SIGSEGV, so whoever started
    // it sees the real cause.
    EXPECT_EQ(fault.signal, SIGSEGV) << "exit code " << fault.exit_code << "\n" << fault.err;
    const std::string dumped = read_file(log());
    EXPECT_NE(dumped.find("[probe] about to fault\n"), std::string::npos);
    EXPECT_NE(dumped.find("Fatal signal SIGSEGV (Segmentation fault)\n"), std::string::npos) << dumped;
    const auto current = dumped.find("Current thread ");
    ASSERT_NE(current, std::string::npos);
    // The faulting thread's frames from the faulting function outwards, each with its module
    // offset for a symboliser: "  #<n> 0x<address> <symbol>+0x<offset> (<module>+0x<offset>)".
    const std::string own = dumped.substr(current, dumped.find("\nThread ", current) - current);
    // The section is cut at the next thread's title, so another thread's frames cannot be counted
    // for the faulting one.
    const std::vector<std::string> frames = frame_lines(own);
    ASSERT_GE(frames.size(), 3u) << own;
    EXPECT_TRUE(fits_frame(frames[0], "probe_bad_memory_access", "logging_probe")) << frames[0];
    EXPECT_NE(own.find("main+0x"), std::string::npos) << "walked out to main: " << own;
    // The sleeper had stored its flag before the fault, so it is known to be running and must be
    // dumped under its own name.
    EXPECT_NE(dumped.find("\"probe-sleeper\" (most recent call first):\n", current), std::string::npos) << dumped;
    const std::string sleeper = dumped.substr(dumped.find("\"probe-sleeper\" (most recent call first):\n", current));
    // The search starts at 1 to find the title of the thread after this one. If there is none, the
    // section runs to the end of the dump.
    EXPECT_GE(frame_lines(sleeper.substr(0, sleeper.find("\nThread ", 1))).size(), 3u) << sleeper;
    // The fault leaves its dump in the log alone; turning it into a crash file is left to the next
    // start.
    EXPECT_TRUE(crash_files(data_dir_).empty());

    const ProbeRun next = run("session");
    ASSERT_EQ(next.exit_code, 0);
    // By now the faulted run's log has become application.log.1. The salvaged copy takes its name
    // from that file's modification time, so it is dated to the crash and not to the launch that
    // found it.
    struct stat info {};
    ASSERT_EQ(::stat((data_dir_ / "application.log.1").c_str(), &info), 0);
    const std::string expected = local_stamp(info.st_mtime, "crash_%Y%m%d_%H%M%S.log");
    ASSERT_EQ(crash_files(data_dir_), std::vector<std::string>{expected});
    // The whole previous log is copied byte for byte, including what came before the dump.
    EXPECT_EQ(read_file(data_dir_ / expected), dumped);
    EXPECT_NE(next.err.find("[logging] previous session ended with a traceback; saved a copy of its log to " +
                            (data_dir_ / expected).string() + "\n"),
              std::string::npos)
        << next.err;
    // The notice goes to the new log as well as the console, so it can still be found when nobody
    // was watching the console.
    EXPECT_NE(read_file(log()).find("[logging] previous session ended with a traceback"), std::string::npos);
}

TEST_F(LoggingProbe, AStackOverflowOnAWorkerIsDumpedToo) {
    const ProbeRun fault = run("worker-stack-overflow");
    // The thread has used up its own stack, so a handler can write this dump only if it runs on a
    // separate one.
    EXPECT_EQ(fault.signal, SIGSEGV) << "exit code " << fault.exit_code;
    const std::string dumped = read_file(log());
    // The failure message shows the first 2,000 characters only, since a log holding a dump of
    // endless recursion can be long.
    EXPECT_NE(dumped.find("Fatal signal SIGSEGV (Segmentation fault)\n"), std::string::npos) << dumped.substr(0, 2000);
    const auto current = dumped.find("Current thread ");
    ASSERT_NE(current, std::string::npos);
    // Both searches start at the "Current thread" title, so the name and the recursing function
    // must come from the dump and not from earlier log lines.
    EXPECT_NE(dumped.find("\"probe-deep\" (most recent call first):\n", current), std::string::npos);
    EXPECT_NE(dumped.find("probe_recurse_forever", current), std::string::npos);
}

TEST_F(LoggingProbe, SalvageTakesOnlyALogThatDiedWithATrace) {
    struct Row {
        const char* name;
        std::string previous_log;
        bool salvaged;
    };
    // 65,536 - 4 = 65,532 filler characters, so the first four bytes of "!!! CRASH", the marks and
    // the blank, fall before the 64 KiB boundary and the rest after it. A search within single
    // chunks would miss it.
    const std::string filler(64 * 1024 - 4, 'x');  // puts the next marker across a read chunk boundary
    // A saved line outweighs the markers around it: that row holds a crash block and a fatal
    // signal, yet it is not salvaged, as its run already has a crash file.
    const std::vector<Row> rows = {
        {"a traceback header", "start\nTraceback (most recent call last):\n  at f\n", true},
        {"a crash block", "start\n\n!!! CRASH unhandled exception\n", true},
        {"a fault dump", "start\nFatal signal SIGBUS (Bus error)\n", true},
        {"a structured exception dump", "start\nWindows fatal exception: access violation\n", true},
        {"no marker", "start\nall went well\n", false},
        {"a run that saved its own crash file",
         "!!! CRASH x\n[logging] crash log saved to /x/crash.log\nFatal signal SIGSEGV (Segmentation fault)\n", false},
        {"undecodable bytes around the marker", "\xff\xfe\x80 start\n!!! CRASH y\n\xc3\x28\n", true},
        {"a marker across a chunk boundary", filler + "!!! CRASH z\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder, so neither a salvaged file nor the rotated log of
        // the row before can affect the count.
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
        // Written under the current log's name, as a run that died would have left it; the probe's
        // start then moves it aside and examines it.
        write_file(log(), row.previous_log);
        const ProbeRun result = run("session");
        ASSERT_EQ(result.exit_code, 0);
        const auto files = crash_files(data_dir_);
        EXPECT_EQ(files.size(), row.salvaged ? 1u : 0u);
        // The notice and the file go together: both appear for a salvaged log and neither for any
        // other.
        EXPECT_EQ(result.err.find("previous session ended") != std::string::npos, row.salvaged);
        // The size is tested again because a failed EXPECT does not stop the test, and files[0]
        // needs an entry.
        if (row.salvaged && files.size() == 1) {
            EXPECT_EQ(read_file(data_dir_ / files[0]), row.previous_log);
        }
    }
}

}  // namespace
