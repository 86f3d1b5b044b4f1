#include "foundation/subprocess.h"

#include "foundation/descriptor.h"
#include "foundation/text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;

namespace tarkel::foundation {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void system_failure(const char* what) {
    throw InternalError(std::string(what) + ": " + std::strerror(errno));
}

struct Pipe {
    Descriptor read, write;
};

Pipe make_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) system_failure("pipe2");
    Pipe p;
    p.read = Descriptor(fds[0]);
    p.write = Descriptor(fds[1]);
    return p;
}

// The last bytes of a stream: enough for `chars` characters of up to four bytes each, and the
// lead byte of a character cut at the front.
class Tail {
public:
    explicit Tail(std::size_t chars) : chars_(chars), keep_(4 * chars + 3) {}
    void append(std::string_view bytes) {
        bytes_.append(bytes);
        if (bytes_.size() > 2 * keep_ + 4096) bytes_.erase(0, bytes_.size() - keep_);
    }
    [[nodiscard]] std::string text() const {
        std::string_view kept(bytes_);
        if (kept.size() > keep_) kept.remove_prefix(kept.size() - keep_);
        // Start on a character: skip continuation bytes of a character cut at the front.
        while (!kept.empty() && (static_cast<unsigned char>(kept.front()) & 0xC0) == 0x80) kept.remove_prefix(1);
        const std::string clean = utf8_replace(kept);
        std::size_t start = clean.size(), count = 0;
        while (start > 0 && count < chars_) {
            --start;
            if ((static_cast<unsigned char>(clean[start]) & 0xC0) != 0x80) ++count;
        }
        return clean.substr(start);
    }

private:
    std::size_t chars_, keep_;
    std::string bytes_;
};

std::string seconds_text(std::chrono::duration<double> d) {
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d.count()).ptr;
    return std::string(buffer.data(), end) + " s";
}

// Owns the started program: whatever way the run ends, its whole group is killed and the program
// reaped, so neither it nor a helper it started stays behind.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (!reaped_) finish();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// Whether the program has ended; it stays a zombie, so its group id cannot be reused yet.
    [[nodiscard]] bool ended() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            if (errno != EINTR) system_failure("waitid");
        return info.si_pid == pid_;
    }
    /// Kills the group and reaps the program; its wait status.
    int finish() {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

class SpawnSetup {
public:
    SpawnSetup() {
        if (::posix_spawn_file_actions_init(&actions_) != 0 || ::posix_spawnattr_init(&attributes_) != 0)
            system_failure("posix_spawn setup");
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

}  // namespace

ProcessOutcome run_process(const std::vector<std::string>& argv, std::chrono::duration<double> timeout,
                           std::size_t tail_chars) {
    if (argv.empty()) throw SubprocessStartError("cannot start a program without a path");
    const std::string& path = argv.front();
    Pipe out = make_pipe(), err = make_pipe();

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions_, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions_, err.write.get(), STDERR_FILENO);
    // A group of its own, so that a time-out ends everything it started; the default signal
    // dispositions and an empty mask, whatever this process set for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
    posix_spawnattr_setsigmask(&setup.attributes_, &none);
    posix_spawnattr_setsigdefault(&setup.attributes_, &all);
    posix_spawnattr_setflags(&setup.attributes_,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, path.c_str(), &setup.actions_, &setup.attributes_, args.data(), environ))
        throw SubprocessStartError("cannot start " + path + ": " + std::strerror(error));
    Child child(pid);
    out.write.reset();
    err.write.reset();

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    Tail tails[2] = {Tail(tail_chars), Tail(tail_chars)};
    Descriptor* streams[2] = {&out.read, &err.read};
    bool ended = false;
    std::array<char, 65536> buffer{};
    while (streams[0]->get() >= 0 || streams[1]->get() >= 0) {
        const auto now = Clock::now();
        if (now >= deadline) {
            (void)child.finish();
            throw SubprocessTimeout(path + " did not finish within " + seconds_text(timeout));
        }
        if (!ended && child.ended()) {
            // Whatever the program left running may hold the pipes open: end its group, and read
            // what is still buffered.
            ended = true;
            (void)::kill(-pid, SIGKILL);
        }
        std::array<pollfd, 2> fds{};
        for (int i = 0; i < 2; ++i) fds[static_cast<std::size_t>(i)] = {streams[i]->get(), POLLIN, 0};
        // Short waits, so that the program's end is seen while a helper keeps the pipes open.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 20)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            system_failure("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i]->get() < 0 || fds[static_cast<std::size_t>(i)].revents == 0) continue;
            const ssize_t got = ::read(streams[i]->get(), buffer.data(), buffer.size());
            if (got > 0)
                tails[i].append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            else if (got == 0 || errno != EINTR)
                streams[i]->reset();
        }
    }
    // Both pipes are closed; the program may still run (it closed them itself).
    while (!child.ended()) {
        if (Clock::now() >= deadline) {
            (void)child.finish();
            throw SubprocessTimeout(path + " did not finish within " + seconds_text(timeout));
        }
        ::usleep(5000);
    }
    const int status = child.finish();
    ProcessOutcome outcome;
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.stdout_tail = tails[0].text();
    outcome.stderr_tail = tails[1].text();
    return outcome;
}

}  // namespace tarkel::foundation
