#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

// The windowed program's diagnostic log and crash reports. Qt-free; TarkelStudioCli uses none of it.
//
// init_logging() moves the previous run's application.log to application.log.1, opens a fresh
// application.log (owner-only) in user_data_dir(), lays a tee over the process's standard output
// and standard error (foundation/console.h; iostreams are forwarded there too), so the file gets
// the whole console transcript, writes the banner, installs the crash hooks and the native-fault
// dumper, and salvages the previous log into a crash file when that run died with a trace.
// shutdown_logging() writes the footer, refreshes this run's crash file if it has one and puts
// the console streams back.
//
// A crash report writes a "!!! CRASH" block (caption, time, thread, fatal or not, the stack
// trace of foundation/stack_trace.h) to standard error, and so into the log, and copies the log
// to crash_<YYYYmmdd>_<HHMMSS>.log beside it, keeping the newest MAX_CRASH_LOGS. One run has one
// crash file: later reports add to it what the log gained since, within MAX_CRASH_LOG_BYTES (a
// longer log keeps its banner and its newest part; a file that reaches the bound says so once and
// takes nothing more). A trace that another component prints (any text holding
// TRACEBACK_HEADER, the first words of our own trace form) gets a note and a crash file too.
//
//     int main() {
//         try {
//             init_logging(VERSION);
//             ...            // connect shutdown_logging() to quit, run the event loop
//         } catch (...) {
//             report_crash("unhandled exception in main()", std::current_exception(), true);
//             return 1;
//         }
//     }
//
// Any thread may write through the streams and report crashes; init_logging() and
// shutdown_logging() belong to the GUI thread.
namespace tarkel::foundation {

inline constexpr std::string_view LOG_FILENAME = "application.log";
inline constexpr std::string_view CLEAN_EXIT_MARKER = "=== exited normally";
inline constexpr std::string_view CRASH_MARKER = "!!! CRASH";
inline constexpr std::string_view CRASH_SAVED_PREFIX = "[logging] crash log saved to ";
inline constexpr int MAX_CRASH_LOGS = 10;
/// The most one crash file holds.
inline constexpr std::uintmax_t MAX_CRASH_LOG_BYTES = 4 * 1024 * 1024;

/// Opens this run's log and installs the tee, the banner, the crash hooks and the dumper, then
/// salvages the previous log. When the folder or the file cannot be made it writes one line
/// "[logging] couldn't open <path>: <reason>" to standard error and the program runs on without
/// a log. No guard against a second call: that would roll the log again and stack a second tee.
/// GUI thread, first thing at start-up. Throws tarkel::Error only when no data directory is known.
void init_logging(std::string_view version);

/// At a clean quit: writes "=== exited normally at <time> ===", refreshes this run's crash file
/// when there is one, switches the dumper off and restores the console streams. Harmless when
/// the log is not open or already closed. GUI thread.
void shutdown_logging();

/// The path of application.log (user_data_dir() joined with LOG_FILENAME), whether or not it is
/// open or exists. Three names for one operation; log_path() is the one for the View Logs action.
/// Throws tarkel::Error when no data directory is known.
[[nodiscard]] std::filesystem::path log_path();
[[nodiscard]] std::filesystem::path get_log_path();
[[nodiscard]] std::filesystem::path log_file_path();

/// Writes a crash block captioned `what` and saves this run's crash file; returns its path, or
/// none when nothing could be saved (a "[logging] couldn't write ..." line says why). `exception`
/// is the error to report; null means the one the calling thread is handling now, and when it
/// handles none the block shows "Stack (no exception):" and the stack down to this call. `fatal`
/// only chooses the wording of the block's "fatal:" line. Any thread; never throws except when
/// no data directory is known.
std::optional<std::filesystem::path> report_crash(std::string_view what, std::exception_ptr exception = nullptr,
                                                  bool fatal = true);

/// This run's crash file, none while nothing has been saved.
[[nodiscard]] std::optional<std::filesystem::path> crash_log_path();

/// Installs the handler for an exception that escapes a thread not started by the launcher (the
/// terminate handler: report, then abort), and, while the log is open, the native-fault dumper
/// aimed at it. Called by init_logging(); a second call replaces rather than adds.
void install_crash_handlers();

/// Reports an error raised where it cannot propagate (a clean-up, a destructor) as
/// "unraisable exception (<message>: <object>)", not fatal. `message` defaults to
/// "Exception ignored in"; an empty `object` leaves the message alone. Never throws.
/// The usual way in is guard_cleanup() of foundation/thread_launcher.h.
void report_unraisable(std::exception_ptr error, std::string_view message, std::string_view object) noexcept;

/// Writes "[<tag>:debug] <text>" as one line into this run's log and nowhere else, never to the
/// console: for what a library below the program says that a user has no use for on screen (ALSA's
/// complaints about the sound cards a machine lacks). Nothing when the log is not open. Any
/// thread; never throws.
void log_debug(std::string_view tag, std::string_view text) noexcept;

/// The kinds of Qt diagnostics, numbered as Qt's QtMsgType so the GUI can cast one to the other.
enum class QtMessageType : int { debug = 0, warning = 1, critical = 2, fatal = 3, info = 4 };

/// The body of the GUI's Qt message handler: writes "[qt:<level>] <message>" and, when `file` is
/// not empty, " [<file>:<line>]" as one standard-error line (a value outside the enum is labelled
/// "info"); a fatal message is also reported as the crash "Qt fatal error: <message><where>".
/// Any thread; never throws. Qt ends the process after a fatal message as usual.
void handle_qt_message(QtMessageType type, std::string_view message, std::string_view file = {}, int line = 0) noexcept;

}  // namespace tarkel::foundation
