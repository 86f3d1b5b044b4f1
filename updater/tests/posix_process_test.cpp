/*
 * Runs real shell scripts through PosixProcess to pin down what a child process receives and what
 * comes back from it. A script reports by writing its findings to files in a temporary folder,
 * which the test then reads. A captured run has ended when run_captured returns, so its files can
 * be read at once; a detached program gives no such signal, and its files have to be waited for.
 * The scripts rely on /bin/sh and, for descriptors and sessions, on /proc.
 */
#include "updater/posix_process.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "updater/update_requests.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace tarkel::updater {
namespace {

using tarkel::testing::message_of;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class PosixProcessTest : public ::testing::Test {
protected:
    // The execute bit matters to spawn_detached, which is given the script's own path;
    // run_captured gets the script as an argument of /bin/sh, for which read permission is enough.
    std::filesystem::path script(const std::string& name, const std::string& body) const {
        const auto path = dir_.write(name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    tarkel::testing::TempDir dir_;
    PosixProcess process_;
};

TEST_F(PosixProcessTest, TheChildGetsItsArgumentsAnEmptyInputAndNoDescriptorOfOurs) {
    // A descriptor the program holds open without close-on-exec: the child must not inherit it.
    const int held = ::open(dir_.write("held", "x").c_str(), O_RDONLY);
    // Below 3 the number would coincide with a standard stream, and an inherited copy could not be
    // told from the 0, 1 and 2 expected at the end.
    ASSERT_GE(held, 3);
    const auto record = dir_ / "record";
    const auto fds = dir_ / "fds";
    // printf writes one argument per line, so the empty argument shows up as an empty line in the
    // record. `read` fails at once on an input that is at its end, which adds "eof".
    const auto installer =
        script("installer.run", "printf '%s\\n' \"$@\" > '" + record.string() + "'\n" +
                                    "if read -r line; then echo input; else echo eof; fi >> '" + record.string() +
                                    "'\nexec > '" + fds.string() + "'\nls -l /proc/$$/fd\nexit 0\n");
    const ProcessResult result = process_.run_captured({"/bin/sh", installer.string(), "--quiet", "--", "a b", ""});
    ::close(held);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines_of(foundation::read_file(record)), (std::vector<std::string>{"--quiet", "--", "a b", "", "eof"}));
    // The shell's descriptors (stdout moved for good, so the shell keeps no copy of it), less the
    // one it reads the script through.
    std::vector<std::string> open;
    for (const std::string& line : lines_of(foundation::read_file(fds))) {
        // In a line ending "1 -> /tmp/x/fds" the name lies between the last blank before the arrow
        // and the arrow itself, which gives "1". The "total 0" line of ls has no arrow and is
        // passed over.
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        if (line.substr(arrow + 4) == installer.string()) continue;
        const std::size_t name = line.rfind(' ', arrow - 1) + 1;
        open.push_back(line.substr(name, arrow - name));
    }
    EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(PosixProcessTest, StatusAndBothStreamsComeBackWhole) {
    struct Row {
        const char* name;
        std::string body;
        int status;
        std::string out, err;
    };
    const std::string mib(1 << 20, 'a');
    // A child ended by signal 9 gives -9, which no exit code from 0 to 255 can be mistaken for. A
    // byte that is not UTF-8 becomes U+FFFD: octal 377 is 0xFF and comes back as the three bytes
    // EF BF BD.
    const std::vector<Row> rows = {
        {"failure with both streams", "printf 'disk full\\n' >&2; printf staging; exit 3", 3, "staging", "disk full\n"},
        {"silent failure", "exit 1", 1, "", ""},
        {"killed", "printf started; kill -9 $$", -9, "started", ""},
        {"undecodable bytes", "printf 'ok\\377\\n' >&2", 0, "", "ok\xEF\xBF\xBD\n"},
        // Written alternately in 64 KiB pieces: a reader that waits on one pipe would deadlock.
        {"a MiB on each pipe",
         "i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' a; head -c 65536 /dev/zero | tr '\\0' b >&2; "
         "i=$((i+1)); done",
         0, mib, std::string(1 << 20, 'b')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProcessResult result = process_.run_captured({"/bin/sh", "-c", row.body});
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
    }
}

TEST_F(PosixProcessTest, AProgramThatCannotStartIsASystemError) {
    const auto missing = dir_ / "no-shell";
    EXPECT_EQ(message_of<SystemError>([&] {
                  (void)process_.run_captured({missing.string(), "x"});
              }),
              "cannot run " + missing.string() + ": No such file or directory");
    EXPECT_EQ(message_of<SystemError>([&] { process_.spawn_detached(missing); }),
              "cannot start " + missing.string() + ": No such file or directory");
    const auto not_executable = dir_.write("plain", "#!/bin/sh\n");
    EXPECT_EQ(message_of<SystemError>([&] { process_.spawn_detached(not_executable); }),
              "cannot start " + not_executable.string() + ": Permission denied");
}

TEST_F(PosixProcessTest, TheDetachedProgramLeadsASessionOfItsOwnWithNoArguments) {
    const auto record = dir_ / "record";
    // The unquoted $(cat ...) splits the stat line into words: the first is the process id, the
    // sixth the session id. The second is the program's name in parentheses, so a script name with
    // a blank in it would shift the count.
    const auto program = script("TarkelStudio",
                                "set -- $(cat /proc/$$/stat)\n"
                                "echo \"$1 $6\" > '" +
                                    record.string() +
                                    ".tmp'\n"
                                    "mv '" +
                                    record.string() + ".tmp' '" + record.string() + "'\n");
    // The counter records $# of a detached program (the first one's `set` replaces its arguments). Both
    // write aside and rename, and the count lies apart from its script: the wait must never see a file
    // half made, nor take the script itself for the answer.
    const auto count = dir_ / "count";
    const auto counted = script("counter", "echo $# > '" + count.string() +
                                               ".tmp'\n"
                                               "mv '" +
                                               count.string() + ".tmp' '" + count.string() + "'\n");
    process_.spawn_detached(program);
    process_.spawn_detached(counted);
    ASSERT_TRUE(tarkel::testing::eventually(
        [&] { return std::filesystem::exists(record) && std::filesystem::exists(count); }, std::chrono::seconds(10)));
    const std::vector<std::string> ids = lines_of(foundation::read_file(record));
    ASSERT_EQ(ids.size(), 1u);
    const std::string pid = ids[0].substr(0, ids[0].find(' '));
    // A session's id is the process id of its leader, so a record such as "412 412" shows that the
    // program leads one. The comparison below tells it from the test's own session.
    EXPECT_EQ(ids[0], pid + " " + pid) << "its session's id is its own";
    EXPECT_NE(pid, std::to_string(::getsid(0)));
    EXPECT_EQ(foundation::read_file(count), "0\n");
}

}  // namespace
}  // namespace tarkel::updater
