#include "foundation/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

// Runs `child` in a forked process and returns its wait status. The child only calls plain
// system functions, so a lock some other thread held at the fork cannot stall it.
int in_child(const std::function<int()>& child) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool on_null_device(int fd) {
    struct stat null_device = {};
    struct stat stream = {};
    return ::stat("/dev/null", &null_device) == 0 && ::fstat(fd, &stream) == 0 && S_ISCHR(stream.st_mode) &&
           stream.st_rdev == null_device.st_rdev;
}

// What a program writes once the guard ran: raw writes, stdio and the console's own lines.
bool diagnostics_written() {
    bool ok = ::write(STDOUT_FILENO, "out\n", 4) == 4 && ::write(STDERR_FILENO, "err\n", 4) == 4;
    ok = ok && std::fputs("stdio line\n", stderr) >= 0 && std::fflush(stderr) == 0;
    write_err("[test] a diagnostic line\n");
    write_out("an output line\n");
    return ok;
}

TEST(StreamGuard, ClosedStandardStreamsLandOnTheNullDevice) {
    struct Case {
        const char* name;
        bool close_input;
    };
    // With standard input closed too, open() hands out descriptor 0 first; the guard must still
    // put the null device on 1 and 2 and leave 0 closed.
    for (const Case& row : {Case{"output and error closed", false}, Case{"input closed as well", true}}) {
        SCOPED_TRACE(row.name);
        const int status = in_child([&] {
            if (row.close_input) ::close(STDIN_FILENO);
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
            guard_standard_streams();
            if (!on_null_device(STDOUT_FILENO) || !on_null_device(STDERR_FILENO)) return 2;
            if (row.close_input && ::fcntl(STDIN_FILENO, F_GETFD) != -1) return 3;
            return diagnostics_written() ? 0 : 4;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(StreamGuard, OpenStreamsAreKeptAndAVanishedReaderEndsNothing) {
    const int status = in_child([] {
        int fds[2];
        if (::pipe(fds) != 0) return 2;
        ::close(fds[0]);  // nobody will ever read standard output
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        struct stat before = {};
        ::fstat(STDOUT_FILENO, &before);
        guard_standard_streams();
        struct stat after = {};
        ::fstat(STDOUT_FILENO, &after);
        if (before.st_ino != after.st_ino || !S_ISFIFO(after.st_mode)) return 3;  // an open stream stays
        write_out("into a pipe without a reader\n");
        return ::write(STDOUT_FILENO, "x", 1) == -1 && errno == EPIPE ? 0 : 4;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Keeps every write apart, so a test sees how many a line took.
class RecordingStream : public ConsoleStream {
public:
    std::optional<std::size_t> write(std::string_view text) override {
        writes.emplace_back(text);
        return text.size();
    }
    void flush() override {}
    bool isatty() override { return false; }
    int fileno() override { return STDERR_FILENO; }
    std::vector<std::string> writes;
};

TEST(ConsoleLines, ATaggedLineIsOneWriteOfTagSpaceTextNewline) {
    const std::shared_ptr<ConsoleStream> before = standard_error();
    const auto recording = std::make_shared<RecordingStream>();
    set_standard_error(recording);
    write_err_line("[doa-cam]", "camera opened idx=0");
    write_err_line("[doa-take]", "");
    set_standard_error(before);
    // One write per line: another thread's line never lands inside it in the log.
    EXPECT_EQ(recording->writes, (std::vector<std::string>{"[doa-cam] camera opened idx=0\n", "[doa-take] \n"}));
}

}  // namespace
}  // namespace tarkel::foundation
