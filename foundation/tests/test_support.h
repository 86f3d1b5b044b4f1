#pragma once
#include "foundation/console.h"
#include "foundation/process_folders.h"
#include "foundation/process_memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Fixtures every folder's tests share: an environment variable set for a while, a temporary
// folder of their own, removed afterwards, captures of the process's console streams, which the
// code under test writes through, the message of an expected error, and a bounded wait for what
// another thread does, bytes written in hexadecimal, and the results of an outside reference over
// a table of rows.
extern char** environ;

namespace tarkel::testing {

/// Sets or clears one environment variable for the life of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// How a program run by run_program() ended, and what it wrote.
struct ProgramRun {
    int exit_code = -1;  // -1 when the program was killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
    std::uint64_t peak_rss_bytes = 0;  // the program's own largest resident set
};

/// This process's environment, less every variable that `env` names and plus `env`'s "NAME=VALUE"
/// entries (an entry "NAME" alone leaves the variable out), as "NAME=VALUE" entries.
inline std::vector<std::string> environment_with(const std::vector<std::string>& env) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
            const std::string_view name = std::string_view(mine).substr(0, mine.find('='));
            return text.starts_with(name) && text.substr(name.size()).starts_with('=');
        });
        if (!replaced) entries.emplace_back(text);
    }
    std::copy_if(env.begin(), env.end(), std::back_inserter(entries),
                 [](const std::string& mine) { return mine.find('=') != std::string::npos; });
    return entries;
}

/// Runs `program` with `args` after its name in this process's environment changed by `env` (as
/// environment_with changes it); its standard output and error go to files in `scratch`, which are
/// read back once it has ended.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const std::filesystem::path& scratch) {
    std::vector<std::string> entries = environment_with(env);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::filesystem::path out_path = scratch / "program.out";
    const std::filesystem::path err_path = scratch / "program.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ProgramRun result;
    result.peak_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    auto read_back = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    result.out = read_back(out_path);
    result.err = read_back(err_path);
    return result;
}

/// The entry for run_program's `env` that adds `options` to the address sanitizer's options this
/// process was given (ASAN_OPTIONS; the sanitizer build's scripts set some): e.g.
/// "quarantine_size_mb=0" for a program whose memory a test measures, as the quarantine keeps every
/// block it frees resident. Other builds ignore the variable.
inline std::string asan_options_with(std::string_view options) {
    const char* given = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + std::string(given ? given : "") + ":" + std::string(options);
}

/// How far the resident set grows above this process's own while `work` runs, in bytes: run in
/// a forked child, whose peak starts at what it inherits, so no earlier test's peak hides the
/// growth. None when the child does not end by returning from `work` (a throw, a signal).
inline std::optional<std::uint64_t> peak_rss_growth(const std::function<void()>& work) {
    const std::uint64_t before = foundation::resident_set_bytes().value_or(0);
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const auto peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
    return peak > before ? peak - before : 0;
}

/// The address sanitizer keeps the blocks a program frees in quarantine instead of handing them
/// out again, so under it a peak counts what was freed on the way as well: a memory bound a test
/// sets on work that allocates and frees as it goes allows for that in a sanitized build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZED = true;
// The sanitizer runtime's own call (GCC's headers do not declare it): hands its allocator's free
// blocks and quarantine back to the system.
extern "C" void __sanitizer_purge_allocator();
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif

/// The same where memory an earlier test freed (still resident, and the child's to reuse) would
/// hide the growth from peak_rss_growth, as it does for work of a few megabytes, or for a growth
/// told as the difference of two runs: the forked child first hands its free heap (the sanitizer's
/// too) back to the system and resets its peak, then measures from its own resident set. None as
/// there, or where the system does not let the peak be reset.
inline std::optional<std::uint64_t> fresh_rss_growth(const std::function<void()>& work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::malloc_trim(0);
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_purge_allocator();  // the sanitizer's heap, which malloc_trim does not reach
#endif
        foundation::reset_peak_resident_set();
        const std::uint64_t base = foundation::resident_set_bytes().value_or(0);
        try {
            work();
        } catch (...) {
            ::_exit(1);
        }
        const std::uint64_t peak = foundation::peak_resident_set_bytes().value_or(0);
        const std::uint64_t growth = peak > base ? peak - base : 0;
        const bool told = peak != 0 && ::write(pipe_ends[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(told ? 0 : 2);
    }
    ::close(pipe_ends[1]);
    std::uint64_t growth = 0;
    const bool read = child > 0 && ::read(pipe_ends[0], &growth, sizeof growth) == sizeof growth;
    ::close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return std::nullopt;
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return growth;
}

/// Bytes of the heap in use now: what the program has allocated and not freed yet (the
/// sanitizer's count of them under it, the C library's otherwise). Unlike the resident set it
/// counts nothing freed, however long the allocator keeps it: what a structure holds while it lives.
inline std::uint64_t heap_in_use_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

/// A fresh folder below the system's temporary folder, removed with the object. A test process
/// that ends without unwinding (a death test's child, a crash the test provokes, std::_Exit) keeps
/// its folders, and a process-wide engine may still write into one after its test; named as the
/// program names its own process folders, they go at the next test process's start.
class TempDir {
public:
    TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
    /// The same below `parent`.
    explicit TempDir(const std::filesystem::path& parent) {
        static constexpr std::string_view PREFIX = "tarkel_test_";
        static std::mutex mutex;
        static std::vector<std::filesystem::path> swept;  // guarded by `mutex`
        {
            const std::lock_guard lock(mutex);
            if (std::find(swept.begin(), swept.end(), parent) == swept.end()) {
                foundation::sweep_process_folders(parent, PREFIX);
                swept.push_back(parent);
            }
        }
        path_ = foundation::make_process_folder(parent, PREFIX);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    /// Writes the bytes unchanged into `name` (creating folders) and returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
        auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

/// A TempDir whose sockets' paths fit a Unix socket's address (107 bytes and the ending zero):
/// below the system's temporary folder while a name of `name_bytes` in the folder leaves the path
/// within that, else below /tmp, so that a TMPDIR of any depth gives each socket of a test its
/// whole path (a path cut to fit names another socket, perhaps in a folder not the test's).
inline TempDir socket_temp_dir(std::size_t name_bytes = 32) {
    // A TempDir's name: its prefix, a process id, a start time and six characters, with dashes.
    constexpr std::size_t FOLDER_NAME_BYTES = 12 + 7 + 1 + 20 + 1 + 6;
    const std::filesystem::path system = std::filesystem::temp_directory_path();
    const bool fits = system.native().size() + 1 + FOLDER_NAME_BYTES + 1 + name_bytes < sizeof(sockaddr_un::sun_path);
    return TempDir(fits ? system : std::filesystem::path("/tmp"));
}

/// The address of the Unix socket at `path`, for bind() or connect() with sizeof(sockaddr_un).
/// Throws std::length_error when the path does not fit whole.
inline sockaddr_un unix_socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path)
        throw std::length_error("a socket path longer than a socket address holds: " + path.string());
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

/// A per-user data folder of the test's own while the object lives: XDG_DATA_HOME in a fresh
/// temporary folder and LOCALAPPDATA unset, so that the program's data folder
/// (foundation::user_data_dir()) and everything below it (models, settings, calibrations, takes)
/// is one the test made. What the test lays out there and what the code under test writes there
/// goes with the object, and the test removes nothing of a data folder it did not make. Make it
/// before the code under test first asks for the folder; threads that outlive it must not write
/// there.
class OwnDataFolder {
public:
    OwnDataFolder() = default;
    OwnDataFolder(const OwnDataFolder&) = delete;
    OwnDataFolder& operator=(const OwnDataFolder&) = delete;
    /// XDG_DATA_HOME: the program's data folder is its TarkelStudio folder.
    [[nodiscard]] const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    EnvGuard local_app_data_{"LOCALAPPDATA", std::nullopt};
    EnvGuard data_home_{"XDG_DATA_HOME", dir_.path().string()};
};

/// Collects what is written to one console stream; any thread may write.
class CaptureStream : public foundation::ConsoleStream {
public:
    std::optional<std::size_t> write(std::string_view text) override {
        std::lock_guard lock(mutex_);
        text_ += text;
        return text.size();
    }
    void flush() override {}
    bool isatty() override { return false; }
    int fileno() override { return -1; }
    [[nodiscard]] std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

private:
    mutable std::mutex mutex_;  // guards text_
    std::string text_;
};

/// Replaces standard error by a capture for its lifetime.
class CapturedStderr {
public:
    CapturedStderr() : previous_(foundation::standard_error()) { foundation::set_standard_error(stream_); }
    ~CapturedStderr() { foundation::set_standard_error(previous_); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    [[nodiscard]] std::string text() const { return stream_->text(); }

private:
    std::shared_ptr<foundation::ConsoleStream> previous_;
    std::shared_ptr<CaptureStream> stream_ = std::make_shared<CaptureStream>();
};

/// Points standard output and standard error at captures for its lifetime.
class ConsoleCapture {
public:
    ConsoleCapture() : old_out_(foundation::standard_output()), old_err_(foundation::standard_error()) {
        foundation::set_standard_output(out_);
        foundation::set_standard_error(err_);
    }
    ~ConsoleCapture() {
        foundation::set_standard_output(old_out_);
        foundation::set_standard_error(old_err_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    [[nodiscard]] std::string out() const { return out_->text(); }
    [[nodiscard]] std::string err() const { return err_->text(); }

private:
    std::shared_ptr<foundation::ConsoleStream> old_out_, old_err_;
    std::shared_ptr<CaptureStream> out_ = std::make_shared<CaptureStream>();
    std::shared_ptr<CaptureStream> err_ = std::make_shared<CaptureStream>();
};

/// The message of the E that `body` throws, or "(no error)" when it throws nothing, so that a
/// comparison with the expected message fails and says so. Other exceptions pass through.
template <class E = std::exception, class F>
[[nodiscard]] std::string message_of(F&& body) {
    try {
        std::forward<F>(body)();
    } catch (const E& error) {
        return error.what();
    }
    return "(no error)";
}

/// Waits until `done` holds, running `between` after each look that finds it false (by default a
/// millisecond's sleep; a GUI test passes one that processes its events). Once `bound` has passed
/// it looks a last time and gives that answer, so a broken test fails instead of hanging. The
/// default bound is one no wait for work that takes milliseconds reaches on a machine loaded twice
/// over, whose threads may wait seconds for a core.
inline constexpr std::chrono::seconds WAIT_BOUND{30};
inline bool eventually(
    const std::function<bool()>& done, std::chrono::milliseconds bound = WAIT_BOUND,
    const std::function<void()>& between = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        between();
    }
    return true;
}

/// The bytes written as pairs of hexadecimal digits ("0061736d" gives "\0asm").
inline std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

/// What an outside reader, a python3 script, makes of each row: the script is run with the path
/// of a file holding the rows (each as the hexadecimal form of its UTF-8 bytes, one per line) and
/// the path of a file to write one result line per row into. None when python3 is missing.
inline std::optional<std::vector<std::string>> python_reference(std::string_view script,
                                                                const std::vector<std::string>& rows) {
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string lines;
    for (const auto& row : rows) {
        for (unsigned char b : row) {
            lines += digits[b >> 4];
            lines += digits[b & 15];
        }
        lines += '\n';
    }
    TempDir dir;
    const auto input = dir.write("input.txt", lines);
    const auto program = dir.write("reference.py", script);
    const auto output = dir / "output.txt";
    const std::string command = "python3 '" + program.string() + "' '" + input.string() + "' '" + output.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the reference script failed: " + command);
    std::vector<std::string> results;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) results.push_back(line);
    if (results.size() != rows.size()) throw std::runtime_error("the reference script skipped rows: " + command);
    return results;
}

}  // namespace tarkel::testing
