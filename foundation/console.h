#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

// The process-wide standard output and standard error of the program, replaceable at run time.
// Every project diagnostic is written through write_out()/write_err(), which look the current
// stream up at the moment they write, so the log tee sees every line. A stream may be absent
// (nullptr), as in a windowed program started without a console; writes then go nowhere.
namespace tarkel::foundation {

/// One console stream. Implementations must be safe to call from any thread.
class ConsoleStream {
public:
    virtual ~ConsoleStream() = default;
    /// Writes the text; the count of characters written, or none when the stream gives no count.
    virtual std::optional<std::size_t> write(std::string_view text) = 0;
    virtual void flush() = 0;
    virtual bool isatty() = 0;
    /// The operating-system descriptor behind the stream; throws tarkel::Error when there is none.
    virtual int fileno() = 0;
};

/// The first step of a program entry, before anything opens a file: a standard output or error
/// descriptor that is not open (a windowed launch without a console) is opened on the null device,
/// so no later file lands on it and every diagnostic write succeeds; and SIGPIPE is ignored, so a
/// console that goes away turns writes into failed writes (dropped by write_out/write_err) instead
/// of ending the process. Main thread, before any other thread exists.
void guard_standard_streams();

/// The streams in place now; nullptr when absent.
[[nodiscard]] std::shared_ptr<ConsoleStream> standard_output();
[[nodiscard]] std::shared_ptr<ConsoleStream> standard_error();

/// Replaces a process stream; nullptr makes it absent. Any thread.
void set_standard_output(std::shared_ptr<ConsoleStream> stream);
void set_standard_error(std::shared_ptr<ConsoleStream> stream);

/// Writes to the current stream; an absent stream or a failing write is silently dropped.
void write_out(std::string_view text);
/// Writes to the current standard error and flushes it: the form of every "[tag] ..." line.
void write_err(std::string_view text);
/// Writes the line "<tag> <text>" to the current standard error with write_err(), e.g.
/// write_err_line("[doa-cam]", "camera opened").
void write_err_line(std::string_view tag, std::string_view text);

/// Points std::cout at the current standard output and std::cerr and std::clog at the current
/// standard error, looked up at each write, so that text printed by third-party code through
/// iostreams reaches the tee as well. Installed once per process; later calls do nothing. The
/// forwarding is unbuffered, so each insertion reaches the stream as one write in program order.
/// A stream set with set_standard_* must therefore never write to std::cout or std::cerr itself.
void forward_iostreams();

}  // namespace tarkel::foundation
