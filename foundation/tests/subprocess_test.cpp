#include "foundation/subprocess.h"

#include "foundation/tests/child_process.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarkel::foundation {
namespace {

using namespace std::chrono_literals;

ProcessOutcome sh(const std::string& script, std::size_t tail_chars = 4096,
                  std::chrono::duration<double> timeout = 30s) {
    return run_process({"/bin/sh", "-c", script}, timeout, tail_chars);
}

pid_t read_pid(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST(RunProcess, DrainsBothPipesAndKeepsTheirTails) {
    // Megabytes on both pipes: a caller that drained one only would never see the program end.
    const ProcessOutcome o =
        sh("head -c 3000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2;"
           " printf END; printf ERR >&2",
           10);
    EXPECT_TRUE(o.succeeded());
    EXPECT_EQ(o.stdout_tail, "aaaaaaaEND");
    EXPECT_EQ(o.stderr_tail, "bbbbbbbERR");
}

TEST(RunProcess, TailsEndOnCharacterBoundaries) {
    struct Case {
        const char* what;
        const char* script;
        std::size_t chars;
        std::string want;
    };
    const Case cases[] = {
        {"a cut inside a three-byte character",
         "i=0; while [ $i -lt 100 ]; do printf '\\342\\202\\254'; i=$((i+1)); done; printf x", 3, "\u20ac\u20acx"},
        {"a two-byte character whole", "printf 'abc\\303\\251'", 2, "c\u00e9"},
        {"shorter than the tail", "printf ok", 500, "ok"},
        {"a malformed byte replaced", "printf 'a\\377b'", 3, "a\ufffdb"},
    };
    for (const Case& c : cases) EXPECT_EQ(sh(c.script, c.chars).stdout_tail, c.want) << c.what;
}

TEST(RunProcess, ReportsHowTheProgramEnded) {
    const ProcessOutcome exited = sh("exit 3");
    EXPECT_EQ(exited.exit_status, 3);
    EXPECT_FALSE(exited.signal);
    EXPECT_FALSE(exited.succeeded());
    const ProcessOutcome killed = sh("kill -9 $$");
    EXPECT_FALSE(killed.exit_status);
    EXPECT_EQ(killed.signal, SIGKILL);
    // The arguments reach the program as they are, with no shell of ours between.
    const ProcessOutcome args =
        run_process({"/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "a b", "$(touch x)", "*"}, 30s);
    EXPECT_EQ(args.stdout_tail, "a b|$(touch x)|*|");
}

// A helper, holding the pipes open, that marks `marker` should it live out its 30 s: the run
// that waited for it would return only after the mark.
std::string helper(const std::filesystem::path& pid_file, const std::filesystem::path& marker) {
    return "(sleep 30; : > '" + marker.string() + "') & echo $! > '" + pid_file.string() + "'; ";
}

TEST(RunProcess, ATimeOutKillsTheWholeGroup) {
    const tarkel::testing::TempDir dir;
    const auto pid_file = dir / "timeout.pid";
    try {
        (void)sh(helper(pid_file, dir / "lived") + "sleep 30", 100, 0.3s);
        ADD_FAILURE() << "no time-out";
    } catch (const SubprocessTimeout& e) {
        EXPECT_STREQ(e.what(), "/bin/sh did not finish within 0.3 s");
    }
    EXPECT_TRUE(tarkel::testing::process_ended(read_pid(pid_file)));
    EXPECT_FALSE(std::filesystem::exists(dir / "lived")) << "the run waited for the helper";
}

TEST(RunProcess, AHelperLeftRunningEndsWithTheProgram) {
    // The helper holds the pipes open; the program's end still ends the run, and the helper.
    const tarkel::testing::TempDir dir;
    const auto pid_file = dir / "helper.pid";
    const ProcessOutcome o = sh(helper(pid_file, dir / "lived") + "echo done");
    EXPECT_TRUE(o.succeeded());
    EXPECT_EQ(o.stdout_tail, "done\n");
    EXPECT_TRUE(tarkel::testing::process_ended(read_pid(pid_file)));
    EXPECT_FALSE(std::filesystem::exists(dir / "lived")) << "the run waited for the helper";
}

TEST(RunProcess, AMissingProgramCannotStart) {
    try {
        (void)run_process({"/nonexistent/engine", "x"}, 30s);
        ADD_FAILURE() << "started";
    } catch (const SubprocessStartError& e) {
        EXPECT_STREQ(e.what(), "cannot start /nonexistent/engine: No such file or directory");
    }
}

}  // namespace
}  // namespace tarkel::foundation
