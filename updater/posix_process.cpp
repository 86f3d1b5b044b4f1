/*
 * Runs child processes through posix_spawn, either captured to the end or started in a separate
 * session. A captured run makes two pipes, describes the child's descriptors in FileActions,
 * spawns, closes its own write ends, drains both pipes and then reaps the child. FileActions and
 * Pipe release their resources in their destructors, so a SystemError thrown midway leaks no
 * descriptors.
 */
#include "updater/posix_process.h"

#include "foundation/text.h"
#include "updater/update_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace tarkel::updater {
namespace {

// The error comes as an argument because the posix_spawn functions return it and do not report it
// through errno.
[[noreturn]] void fail(const std::string& what, int error) { throw SystemError(what + ": " + std::strerror(error)); }

class FileActions {
public:
    FileActions() {
        if (const int error = ::posix_spawn_file_actions_init(&actions_)) fail("cannot start a process", error);
    }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }
    void check(int error) const {
        if (error) fail("cannot start a process", error);
    }

private:
    posix_spawn_file_actions_t actions_;
};

class Pipe {
public:
    Pipe() {
        // Close-on-exec keeps both ends out of a program that another thread may start at the same
        // moment. The copies that dup2 makes at 1 and 2 in the child do not carry the flag, so
        // they survive the exec.
        if (::pipe2(ends_.data(), O_CLOEXEC) != 0) fail("cannot make a pipe", errno);
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    [[nodiscard]] int read_end() const { return ends_[0]; }
    [[nodiscard]] int write_end() const { return ends_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }

private:
    void close_end(int which) {
        if (ends_[which] >= 0) ::close(ends_[which]);
        // Marks the end as closed, so the destructor does not close the number a second time, when
        // it may already belong to another file.
        ends_[which] = -1;
    }
    std::array<int, 2> ends_{-1, -1};
};

// The result points into the strings of `words`, which must outlive it unchanged. The closing null
// is what ends an argument list for exec.
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Reads both pipes to their ends, whichever has data first.
void drain(Pipe& out, Pipe& err, std::string& out_bytes, std::string& err_bytes) {
    std::array<pollfd, 2> fds{{{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}}};
    std::array<std::string*, 2> into{&out_bytes, &err_bytes};
    std::array<char, 65536> buffer{};
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            // A signal merely interrupted the wait, so it starts again.
            if (errno == EINTR) continue;
            fail("cannot read the installer's output", errno);
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // poll skips negative descriptors, which is how a finished stream drops out. Any event
            // leads to a read, including a hang-up without data, because the read's 0 is what
            // reports the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(got));
                continue;
            }
            fds[i].fd = -1;  // end of the stream, or a failed read: nothing more comes from it
            --open;
        }
    }
}

}  // namespace

ProcessResult PosixProcess::run_captured(const std::vector<std::string>& argv) {
    Pipe out;
    Pipe err;
    FileActions actions;
    actions.check(::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
    actions.check(::posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), 1));
    actions.check(::posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), 2));
    // File actions run in the order they were added, so this must follow the dup2 calls, which
    // still need the pipes' original descriptors.
    actions.check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
    // posix_spawn takes pointers to non-const characters, so the words are copied.
    std::vector<std::string> words = argv;
    const std::vector<char*> args = argv_of(words);
    pid_t child = -1;
    if (const int error = ::posix_spawn(&child, args[0], actions.get(), nullptr, args.data(), environ))
        fail("cannot run " + argv.at(0), error);
    // The parent's write ends must go before draining: a pipe reports its end only when no writer
    // is left, and drain would otherwise wait forever.
    out.close_write();
    err.close_write();
    std::string out_bytes;
    std::string err_bytes;
    // Draining comes before waitpid, because a child that fills a pipe nobody reads would block
    // and never exit.
    drain(out, err, out_bytes, err_bytes);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) fail("cannot wait for " + argv.at(0), errno);
    ProcessResult result;
    // An exit with code 3 gives 3, and a run killed by signal 9 gives -9.
    result.status = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    // Decoded after all reads, so a character split between two of them is still whole.
    result.out = foundation::utf8_replace(out_bytes);
    result.err = foundation::utf8_replace(err_bytes);
    return result;
}

void PosixProcess::spawn_detached(const std::filesystem::path& program) {
    FileActions actions;
    actions.check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
    posix_spawnattr_t attributes;
    if (const int error = ::posix_spawnattr_init(&attributes)) fail("cannot start " + program.string(), error);
    // Declared once the attributes are initialised, so they are destroyed on the throwing paths
    // below as well.
    struct Destroy {
        posix_spawnattr_t& attributes;
        ~Destroy() { ::posix_spawnattr_destroy(&attributes); }
    } destroy{attributes};
    // In a session of its own the program has no controlling terminal and is outside this
    // process's group, so signals sent to either do not reach it.
    if (const int error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID))
        fail("cannot start " + program.string(), error);
    std::vector<std::string> words{program.string()};
    const std::vector<char*> args = argv_of(words);
    pid_t child = -1;
    if (const int error = ::posix_spawn(&child, args[0], actions.get(), &attributes, args.data(), environ))
        fail("cannot start " + program.string(), error);
}

}  // namespace tarkel::updater
