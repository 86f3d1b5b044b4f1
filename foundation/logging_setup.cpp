#include "foundation/logging_setup.h"

#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/fault_dumper.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "foundation/stack_trace.h"
#include "foundation/thread_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

constexpr std::string_view FOREIGN_NOTE =
    " a traceback was printed above by another component (it did not pass through the crash hooks)";
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// ---- errors of the file system ----

// A failed system call: its kind names the failure in the log's one-line reports and its
// message is the system's text for the errno.
class OsError : public Error {
public:
    using Error::Error;
};

[[noreturn]] void throw_os_error(int code) { throw OsError(std::strerror(code)); }

std::string local_time_text(std::time_t when, const char* format) {
    std::tm parts{};
    ::localtime_r(&when, &parts);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

std::string now_text() { return local_time_text(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

// ---- the log file: one descriptor shared by both tees, the crash side and the dumper ----

// Unbuffered, so every write reaches the system at once (stricter than line buffering) and a
// native fault loses nothing. A write or flush after close() fails cleanly with an Error.
class LogFile {
public:
    explicit LogFile(int fd) : fd_(fd) {}
    ~LogFile() { close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    static std::shared_ptr<LogFile> open(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw_os_error(errno);
        ::fchmod(fd, 0600);  // a file that was already there keeps its old mode otherwise
        return std::make_shared<LogFile>(fd);
    }

    void write(std::string_view text) {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) throw Error("the log file is closed");
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw_os_error(n < 0 ? errno : EIO);
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void flush() {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) throw Error("the log file is closed");
    }
    void close() {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() {
        std::lock_guard lock(mutex_);
        return fd_;
    }

private:
    std::mutex mutex_;  // guards fd_ and keeps each write whole in the file
    int fd_;
};

// ---- module state ----

std::atomic<std::shared_ptr<LogFile>> log_file;  // the open log of this run, null when none
std::atomic<int> reports_running{0};             // crash blocks and notes being written now

std::mutex crash_mutex;                          // guards crash_log, crash_copied, crash_full and the files
std::optional<std::filesystem::path> crash_log;  // this run's crash file
std::uintmax_t crash_copied = 0;                 // bytes of the log the crash file holds, from its start
bool crash_full = false;                         // the crash file reached MAX_CRASH_LOG_BYTES
std::atomic<bool> has_crash_log{false};          // crash_log is set; read lock-free by the tees

// Marks a crash block or note in progress, so the tee does not take its trace for a foreign one.
class ReportScope {
public:
    ReportScope() { ++reports_running; }
    ~ReportScope() { --reports_running; }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;
};

std::filesystem::path log_path_now() { return user_data_dir() / LOG_FILENAME; }

void write_line(std::string_view text);
std::optional<std::filesystem::path> note_foreign_traceback();

// ---- the tee ----

class Tee final : public ConsoleStream {
public:
    Tee(std::shared_ptr<ConsoleStream> primary, std::shared_ptr<LogFile> secondary)
        : primary_(std::move(primary)), secondary_(std::move(secondary)) {}

    std::optional<std::size_t> write(std::string_view text) override {
        std::size_t count = 0;
        {
            std::lock_guard lock(lock_);
            try {
                if (primary_) count = primary_->write(text).value_or(text.size());
            } catch (const std::exception&) {
                count = 0;
            }
            try {
                secondary_->write(text);
            } catch (const std::exception&) {
                // The file side failing (closed, disk full) must not cost the console its text.
            }
        }
        // Outside the lock: the note writes through this tee again.
        if (reports_running.load() == 0 && !has_crash_log.load() &&
            text.find(TRACEBACK_HEADER) != std::string_view::npos) {
            note_foreign_traceback();
        }
        return count;
    }
    void flush() override {
        std::lock_guard lock(lock_);
        try {
            if (primary_) primary_->flush();
        } catch (const std::exception&) {
        }
        try {
            secondary_->flush();
        } catch (const std::exception&) {
        }
    }
    bool isatty() override {
        try {
            return primary_ && primary_->isatty();
        } catch (const std::exception&) {
            return false;
        }
    }
    int fileno() override {
        if (!primary_) throw Error("no console behind this stream");
        return primary_->fileno();
    }

    const std::shared_ptr<ConsoleStream>& primary() const { return primary_; }
    void close_file() {
        try {
            secondary_->flush();
        } catch (const std::exception&) {
        }
        secondary_->close();
    }

private:
    const std::shared_ptr<ConsoleStream> primary_;
    const std::shared_ptr<LogFile> secondary_;
    std::mutex lock_;  // held across both side writes, so one write stays whole and in order
};

// ---- crash files ----

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void put_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw_os_error(n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Calls `take` with each chunk of the file from byte `from` up to `to` or its end, whichever
// comes first, at most CHUNK_BYTES at a time; returns the bytes taken.
template <class Take>
std::uintmax_t read_chunks(const std::filesystem::path& path, Take&& take, std::uintmax_t from = 0,
                           std::uintmax_t to = UINTMAX_MAX) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw_os_error(errno);
    if (from > 0 && ::lseek(in.get(), static_cast<off_t>(from), SEEK_SET) < 0) throw_os_error(errno);
    std::vector<char> buffer(CHUNK_BYTES);
    std::uintmax_t taken = 0;
    while (from + taken < to) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(buffer.size(), to - from - taken));
        const ssize_t n = ::read(in.get(), buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_os_error(errno);
        if (n == 0) break;
        take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        taken += static_cast<std::uintmax_t>(n);
    }
    return taken;
}

std::uintmax_t size_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_os_error(errno);
    return static_cast<std::uintmax_t>(info.st_size);
}

// Writes a crash file owner-only through a temporary sibling renamed into place, so a reader
// never sees half a file. `fill` writes the content to the descriptor it is given.
template <class Fill>
void write_crash_file(const std::filesystem::path& destination, Fill&& fill) {
    std::error_code ec;
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) throw_os_error(ec.value());
    TemporarySibling file(destination, 0600);
    fill(file.fd());
    file.commit();
}

void copy_file_into_crash_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
    write_crash_file(destination,
                     [&](int fd) { read_chunks(source, [&](std::string_view chunk) { put_all(fd, chunk); }); });
}

// The line that ends a crash file that reached MAX_CRASH_LOG_BYTES; every write leaves room for it.
constexpr std::string_view CRASH_FILE_FULL =
    "[logging] this crash file is full; the rest of the run's reports are in application.log\n";
constexpr std::uintmax_t CRASH_FILE_ROOM = MAX_CRASH_LOG_BYTES - CRASH_FILE_FULL.size();

// The line that stands for the part of a log a crash file leaves out.
std::string left_out_line(std::uintmax_t bytes) {
    return "[logging] " + std::to_string(bytes) + " bytes of application.log left out here\n";
}

// Starts this run's crash file as a copy of the log at `source`, within CRASH_FILE_ROOM: a
// longer log keeps its first CHUNK_BYTES (the banner) and its newest bytes, a line between them
// saying how much is left out. Returns how far into the log the copy reaches.
std::uintmax_t start_crash_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::uintmax_t reached = 0;
    write_crash_file(destination, [&](int fd) {
        const auto put = [&](std::string_view chunk) { put_all(fd, chunk); };
        Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) throw_os_error(errno);
        const std::uintmax_t size = size_of(in.get());
        if (size <= CRASH_FILE_ROOM) {
            reached = read_chunks(source, put, 0, size);
            return;
        }
        const std::uintmax_t head = read_chunks(source, put, 0, CHUNK_BYTES);
        const std::uintmax_t tail = CRASH_FILE_ROOM - head - left_out_line(size).size();
        put(left_out_line(size - tail - head));
        reached = size - tail + read_chunks(source, put, size - tail, size);
    });
    return reached;
}

// Adds what the log at `source` gained since `crash_copied` to this run's crash file, as long as
// the file stays within MAX_CRASH_LOG_BYTES; past it, one line says where the rest is and nothing
// more is added. A run that reports a failure on every tick so costs each report its own lines,
// not a copy of the whole log again.
void extend_crash_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
    if (crash_full) return;
    Fd out(::open(destination.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (out.get() < 0) throw_os_error(errno);
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw_os_error(errno);
    const std::uintmax_t size = size_of(in.get()), held = size_of(out.get());
    if (size > crash_copied && held + (size - crash_copied) > CRASH_FILE_ROOM) {
        put_all(out.get(), CRASH_FILE_FULL);
        crash_full = true;
        return;
    }
    crash_copied += read_chunks(
        source, [&](std::string_view chunk) { put_all(out.get(), chunk); }, crash_copied, size);
}

// Adds `text` to this run's crash file, making it when there is none yet, within
// MAX_CRASH_LOG_BYTES.
void append_to_crash_file(const std::filesystem::path& destination, std::string_view text) {
    if (crash_full) return;
    std::error_code ec;
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) throw_os_error(ec.value());
    Fd out(::open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (out.get() < 0) throw_os_error(errno);
    if (size_of(out.get()) + text.size() > CRASH_FILE_ROOM) {
        put_all(out.get(), CRASH_FILE_FULL);
        crash_full = true;
        return;
    }
    put_all(out.get(), text);
}

bool path_taken(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The crash file for a local time, in the log's folder. A name that is taken (another run's
// crash in the same second) gets "_1", "_2" ... before ".log", which still sorts after it.
std::filesystem::path fresh_crash_log_name(std::time_t when) {
    const std::filesystem::path folder = log_path_now().parent_path();
    const std::string stamp = local_time_text(when, "crash_%Y%m%d_%H%M%S");
    std::filesystem::path candidate = folder / (stamp + ".log");
    for (int n = 1; path_taken(candidate); ++n) candidate = folder / (stamp + "_" + std::to_string(n) + ".log");
    return candidate;
}

void prune_crash_logs() {
    const std::filesystem::path folder = log_path_now().parent_path();
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (::fnmatch("crash_*.log", entry->d_name, 0) == 0) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const std::size_t keep = MAX_CRASH_LOGS;
    if (names.size() <= keep) return;
    for (std::size_t i = 0; i + keep < names.size(); ++i) ::unlink((folder / names[i]).c_str());
}

// Copies the open log (or, without one, writes `fallback_text`) into this run's crash file.
std::optional<std::filesystem::path> save_crash_log(std::string_view fallback_text = {}) {
    std::string failure;
    std::filesystem::path destination;
    {
        std::lock_guard lock(crash_mutex);
        destination = crash_log ? *crash_log : fresh_crash_log_name(std::time(nullptr));
        try {
            if (auto file = log_file.load()) {
                try {
                    file->flush();
                } catch (const std::exception&) {
                }
                // The first report copies the log; later ones add what it gained since.
                if (crash_log && path_taken(destination)) {
                    extend_crash_file(log_path_now(), destination);
                } else {
                    crash_full = false;
                    crash_copied = start_crash_file(log_path_now(), destination);
                }
            } else if (!fallback_text.empty()) {
                // This run's earlier crash file keeps its blocks: the new one is added after them.
                append_to_crash_file(destination, fallback_text);
            } else {
                return std::nullopt;
            }
            crash_log = destination;
            has_crash_log = true;
        } catch (const std::exception& error) {
            failure = describe_error(error);
        }
    }
    if (!failure.empty()) {
        write_line("[logging] couldn't write " + destination.string() + ": " + failure + "\n");
        return std::nullopt;
    }
    prune_crash_logs();
    return destination;
}

// Writes one piece of text to standard error (the tee, while installed), else to the log file
// itself; drops it when neither takes it.
void write_line(std::string_view text) {
    if (auto stream = standard_error()) {
        try {
            stream->write(text);
            stream->flush();
            return;
        } catch (const std::exception&) {
        }
    }
    if (auto file = log_file.load()) {
        try {
            file->write(text);
            file->flush();
        } catch (const std::exception&) {
        }
    }
}

std::optional<std::filesystem::path> note_foreign_traceback() {
    if (has_crash_log.load() || !log_file.load()) return std::nullopt;
    ReportScope scope;
    write_line(std::string(CRASH_MARKER) + std::string(FOREIGN_NOTE) + "\n");
    auto saved = save_crash_log();
    if (saved) write_line(std::string(CRASH_SAVED_PREFIX) + saved->string() + "\n");
    return saved;
}

// ---- salvage of the previous run's log ----

struct SalvageScan {
    bool saved_line = false;
    bool trace_marker = false;
};

// Searches the file in bounded chunks; a marker may straddle two chunks, so each search also
// covers the tail of the previous chunk.
SalvageScan scan_previous_log(const std::filesystem::path& path) {
    const std::string_view markers[] = {TRACEBACK_HEADER, FATAL_SIGNAL_HEADER, "Windows fatal exception", CRASH_MARKER};
    std::size_t longest = CRASH_SAVED_PREFIX.size();
    for (auto marker : markers) longest = std::max(longest, marker.size());
    SalvageScan scan;
    std::string window;
    read_chunks(path, [&](std::string_view chunk) {
        window += chunk;
        if (window.find(CRASH_SAVED_PREFIX) != std::string::npos) scan.saved_line = true;
        for (auto marker : markers)
            if (window.find(marker) != std::string::npos) scan.trace_marker = true;
        if (window.size() > longest) window.erase(0, window.size() - (longest - 1));
    });
    return scan;
}

void recover_previous_crash(const std::optional<std::filesystem::path>& backup) {
    if (!backup) return;
    SalvageScan scan;
    try {
        scan = scan_previous_log(*backup);
    } catch (const std::exception&) {
        return;
    }
    if (scan.saved_line || !scan.trace_marker) return;
    struct stat info {};
    const std::time_t when = ::stat(backup->c_str(), &info) == 0 ? info.st_mtime : std::time(nullptr);
    std::filesystem::path destination;
    std::string failure;
    {
        std::lock_guard lock(crash_mutex);
        destination = fresh_crash_log_name(when);
        try {
            copy_file_into_crash_file(*backup, destination);
        } catch (const std::exception& error) {
            failure = describe_error(error);
        }
    }
    if (!failure.empty()) {
        write_line("[logging] couldn't save " + destination.string() + ": " + failure + "\n");
        return;
    }
    prune_crash_logs();
    write_line("[logging] previous session ended with a traceback; saved a copy of its log to " + destination.string() +
               "\n");
}

// ---- the banner ----

std::string locale_code() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string code(value);
        code = code.substr(0, code.find_first_of(".@"));
        if (code.empty() || code == "C" || code == "POSIX") return "?";
        return code;
    }
    return "?";
}

std::string runtime_text() {
    std::string text = "C++ " + std::to_string(__cplusplus);
#if defined(__clang__)
    text += ", Clang " __clang_version__;
#elif defined(__GNUC__)
    text += ", GCC " __VERSION__;
#endif
    return text;
}

std::string banner(std::string_view version, const std::filesystem::path& path) {
    struct utsname system {};
    if (::uname(&system) != 0) system = {};
    std::string text;
    text += "=== Velmora Tarkel Interface v" + std::string(version) + " ===\n";
    text += "  started at: " + now_text() + "\n";
    text += "  platform:   " + std::string(system.sysname) + " " + system.release + " (" + system.version + ")\n";
    text += "  arch:       " + std::string(system.machine) + "\n";
    text += "  runtime:    " + runtime_text() + "\n";
    text += "  locale:     " + locale_code() + "\n";
    text += "  log file:   " + path.string() + "\n";
    text += std::string(40, '=') + "\n";
    return text;
}

// ---- hooks ----

bool on_main_thread() { return ::gettid() == ::getpid(); }

// An exception that escaped a thread no launcher guarded (the main thread, or a bare thread of
// a library) ends in std::terminate; this reports it before the process aborts.
[[noreturn]] void on_terminate() {
    std::exception_ptr error = std::current_exception();
    try {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const Cancelled&) {
                // A user's cancel is a normal way out: the standard printout, no crash report.
                ReportScope scope;
                write_line(format_exception(error));
                disable_fault_dumper();
                std::_Exit(1);
            } catch (...) {
            }
        }
        const std::string what = !error             ? std::string("terminate called without an active exception")
                                 : on_main_thread() ? std::string("unhandled exception")
                                                    : "unhandled exception in thread '" + current_thread_name() + "'";
        report_crash(what, error, true);
    } catch (...) {
    }
    // The crash is on record; the abort that follows must not be dumped as a native fault.
    disable_fault_dumper();
    std::abort();
}

}  // namespace

std::filesystem::path log_path() { return log_path_now(); }
std::filesystem::path get_log_path() { return log_path_now(); }
std::filesystem::path log_file_path() { return log_path_now(); }

void init_logging(std::string_view version) {
    const std::filesystem::path path = log_path_now();
    std::optional<std::filesystem::path> backup;
    std::shared_ptr<LogFile> file;
    try {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) throw_os_error(ec.value());
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            std::filesystem::path moved = path;
            moved += ".1";
            if (::rename(path.c_str(), moved.c_str()) == 0) backup = moved;
        } else if (errno != ENOENT) {
            throw_os_error(errno);
        }
        file = LogFile::open(path);
    } catch (const std::exception& error) {
        write_err("[logging] couldn't open " + path.string() + ": " + describe_error(error) + "\n");
        return;
    }
    forward_iostreams();
    set_standard_output(std::make_shared<Tee>(standard_output(), file));
    set_standard_error(std::make_shared<Tee>(standard_error(), file));
    const auto err = standard_error();
    err->write(banner(version, path));
    err->flush();
    log_file.store(file);
    install_crash_handlers();
    recover_previous_crash(backup);
}

void shutdown_logging() {
    if (log_file.load()) {
        write_line(std::string(CLEAN_EXIT_MARKER) + " at " + now_text() + " ===\n");
        if (has_crash_log.load()) save_crash_log();
        disable_fault_dumper();
        log_file.store(nullptr);
    }
    if (auto tee = std::dynamic_pointer_cast<Tee>(standard_output())) {
        set_standard_output(tee->primary());
        tee->close_file();
    }
    if (auto tee = std::dynamic_pointer_cast<Tee>(standard_error())) {
        set_standard_error(tee->primary());
        tee->close_file();
    }
}

std::optional<std::filesystem::path> report_crash(std::string_view what, std::exception_ptr exception, bool fatal) {
    ReportScope scope;
    if (!exception) exception = std::current_exception();
    std::string text = "\n";
    text.append(CRASH_MARKER).append(" ").append(what).append("\n");
    text.append("  when:   ").append(now_text()).append("\n");
    text.append("  thread: ").append(current_thread_name()).append("\n");
    text.append("  fatal:  ").append(fatal ? "yes" : "no (the app keeps running)").append("\n");
    try {
        if (exception) {
            text += format_exception(exception);
        } else {
            text += "Stack (no exception):\n";
            text += render_frames(capture_stack());
        }
    } catch (const std::exception& error) {
        text += "  (traceback unavailable: " + describe_error(error) + ")\n";
    }
    write_line(text);
    auto saved = save_crash_log(text);
    if (saved) write_line(std::string(CRASH_SAVED_PREFIX) + saved->string() + "\n");
    return saved;
}

std::optional<std::filesystem::path> crash_log_path() {
    std::lock_guard lock(crash_mutex);
    return crash_log;
}

void install_crash_handlers() {
    std::set_terminate(&on_terminate);
    auto file = log_file.load();
    if (!file) return;
    try {
        enable_fault_dumper(file->fd());
    } catch (const std::exception& error) {
        write_line("[logging] faulthandler unavailable: " + describe_error(error) + "\n");
    }
}

void report_unraisable(std::exception_ptr error, std::string_view message, std::string_view object) noexcept {
    try {
        std::string place = message.empty() ? std::string("Exception ignored in") : std::string(message);
        if (!object.empty()) place += ": " + std::string(object);
        report_crash("unraisable exception (" + place + ")", std::move(error), false);
    } catch (...) {
        // Nowhere left to report to; a clean-up must still never throw.
    }
}

void log_debug(std::string_view tag, std::string_view text) noexcept {
    try {
        if (const std::shared_ptr<LogFile> file = log_file.load())
            file->write("[" + std::string(tag) + ":debug] " + std::string(text) + "\n");
    } catch (...) {
        // A log that cannot take the line loses it; the caller's work goes on.
    }
}

void handle_qt_message(QtMessageType type, std::string_view message, std::string_view file, int line) noexcept {
    try {
        const char* label = "info";
        switch (type) {
            case QtMessageType::debug:
                label = "debug";
                break;
            case QtMessageType::info:
                label = "info";
                break;
            case QtMessageType::warning:
                label = "warning";
                break;
            case QtMessageType::critical:
                label = "critical";
                break;
            case QtMessageType::fatal:
                label = "fatal";
                break;
        }
        std::string where;
        if (!file.empty()) where = " [" + std::string(file) + ":" + std::to_string(line) + "]";
        write_err("[qt:" + std::string(label) + "] " + std::string(message) + where + "\n");
        if (type == QtMessageType::fatal) report_crash("Qt fatal error: " + std::string(message) + where);
    } catch (...) {
        // A diagnostic handler that throws would end the program from inside Qt.
    }
}

}  // namespace tarkel::foundation
