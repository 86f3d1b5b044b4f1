#pragma once
#include "foundation/tests/test_support.h"  // ProgramRun, environment_with

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A program of the build run as a user's shell starts it, in a child process of its own: every
// signal at its default action whatever this test process set (a signal this process ignores would
// stay ignored through posix_spawn), and, when asked, under a limit on the size of the files it
// writes (ulimit -f). Its id is there while it runs, for a test that stops or kills it mid-work.
//
//     ProgramChild run(program, {"--output", out}, dir.path(), 16 << 10);
//     const ProgramRun ended = run.wait();
//
// A kill during a write lands while the program holds the temporary sibling of its output:
//
//     const SiblingWatch watch(out.parent_path());  // before the program starts
//     ProgramChild run(program, {"--output", out}, dir.path());
//     const std::optional<std::string> left = watch.kill_while_writing(run);
namespace tarkel::testing {

/// Runs `check` in a forked child whose files may grow to `limit` bytes, SIGXFSZ ignored as the
/// command-line programs ignore it, so a write past the limit fails with EFBIG instead of ending
/// the child: true when the child ran and `check` returned true.
inline bool holds_under_file_size_limit(rlim_t limit, const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(2);
        try {
            ::_exit(check() ? 0 : 3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ProgramChild {
public:
    /// Starts `program` with `args` in this process's environment changed by `env` (as
    /// environment_with changes it); its standard output and error go to files in `scratch`.
    /// `file_size_limit`: RLIMIT_FSIZE in bytes, set in the child only.
    ProgramChild(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& scratch,
                 std::optional<rlim_t> file_size_limit = std::nullopt, const std::vector<std::string>& env = {})
        : out_path_(scratch / "program.out"), err_path_(scratch / "program.err") {
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> entries = environment_with(env);
        std::vector<char*> envp;
        for (std::string& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        if (file_size_limit) limit.rlim_cur = *file_size_limit;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start " + program);
        if (pid_ > 0) return;
        // The child: async-signal-safe calls only until the program starts, as this process may
        // have threads.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        for (int signal_number = 1; signal_number < NSIG; ++signal_number)
            ::sigaction(signal_number, &fallback, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        if (file_size_limit && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ~ProgramChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    /// The child's process id; 0 once it has been waited for.
    [[nodiscard]] pid_t pid() const noexcept { return pid_; }

    /// Waits until the program has ended: how, and what it wrote.
    ProgramRun wait() {
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        pid_ = 0;
        ProgramRun result;
        result.peak_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        const auto read_back = [](const std::filesystem::path& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        result.out = read_back(out_path_);
        result.err = read_back(err_path_);
        return result;
    }

private:
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
    pid_t pid_ = 0;
};

/// Watches a folder for the temporary siblings ("<name>.part") that programs create there.
class SiblingWatch {
public:
    explicit SiblingWatch(const std::filesystem::path& folder)
        : folder_(folder), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0)
            throw std::runtime_error("cannot watch " + folder.string());
    }
    ~SiblingWatch() { ::close(fd_); }
    SiblingWatch(const SiblingWatch&) = delete;
    SiblingWatch& operator=(const SiblingWatch&) = delete;

    /// Kills `child` with SIGKILL while a sibling it created is still there: stopped as soon as
    /// one appears, it is killed only when the sibling has not been renamed yet, else it goes on.
    /// The sibling's name, or none when the child ended without being killed (up to a minute).
    std::optional<std::string> kill_while_writing(const ProgramChild& child) const {
        for (int turn = 0; turn < 600; ++turn) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                alignas(inotify_event) char events[4096];
                const ssize_t n = ::read(fd_, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    const std::string name = event->len ? event->name : "";
                    if (!name.ends_with(".part")) continue;
                    ::kill(child.pid(), SIGSTOP);
                    siginfo_t stopped{};  // stopped indeed, not still running on another core
                    ::waitid(P_PID, static_cast<id_t>(child.pid()), &stopped, WSTOPPED | WEXITED | WNOWAIT);
                    if (stopped.si_code != CLD_STOPPED) return std::nullopt;
                    if (std::filesystem::exists(folder_ / name)) {
                        ::kill(child.pid(), SIGKILL);
                        return name;
                    }
                    ::kill(child.pid(), SIGCONT);
                }
            }
            siginfo_t ended{};
            if (::waitid(P_PID, static_cast<id_t>(child.pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == child.pid())
                return std::nullopt;
        }
        return std::nullopt;
    }

private:
    std::filesystem::path folder_;
    int fd_;
};

}  // namespace tarkel::testing
