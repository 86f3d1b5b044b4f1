#include "foundation/console.h"

#include "foundation/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace tarkel::foundation {
namespace {

// The stream on one of the process's own descriptors, written with write(2) so that nothing
// sits in a user-space buffer when the process dies.
class DescriptorStream final : public ConsoleStream {
public:
    explicit DescriptorStream(int fd) : fd_(fd) {}
    std::optional<std::size_t> write(std::string_view text) override {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error("console write failed");
            }
            done += static_cast<std::size_t>(n);
        }
        return text.size();
    }
    void flush() override {}
    bool isatty() override { return ::isatty(fd_) == 1; }
    int fileno() override { return fd_; }

private:
    int fd_;
};

// Leaked on purpose: iostreams are flushed, and may be written, during static destruction.
std::atomic<std::shared_ptr<ConsoleStream>>& out_slot() {
    static auto* slot =
        new std::atomic<std::shared_ptr<ConsoleStream>>{std::make_shared<DescriptorStream>(STDOUT_FILENO)};
    return *slot;
}

std::atomic<std::shared_ptr<ConsoleStream>>& err_slot() {
    static auto* slot =
        new std::atomic<std::shared_ptr<ConsoleStream>>{std::make_shared<DescriptorStream>(STDERR_FILENO)};
    return *slot;
}

void write_to(const std::shared_ptr<ConsoleStream>& stream, std::string_view text, bool flush) {
    if (!stream) return;
    try {
        stream->write(text);
        if (flush) stream->flush();
    } catch (const std::exception&) {
        // A console that went away must never take a diagnostic's caller down with it.
    }
}

// The stream buffer behind std::cout/cerr/clog once forwarded. It keeps no put area, so it holds
// no state that two threads printing at once could tear, and nothing waits in a buffer at a crash.
class ForwardingBuf final : public std::streambuf {
public:
    explicit ForwardingBuf(bool to_error) : to_error_(to_error) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        forward(std::string_view(&c, 1));
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count > 0) forward(std::string_view(text, static_cast<std::size_t>(count)));
        return count;
    }
    int sync() override {
        if (auto stream = to_error_ ? standard_error() : standard_output()) {
            try {
                stream->flush();
            } catch (const std::exception&) {
                // Same rule as write_to(): a failing console never fails the printer.
            }
        }
        return 0;
    }

private:
    void forward(std::string_view text) const {
        write_to(to_error_ ? standard_error() : standard_output(), text, false);
    }
    bool to_error_;
};

// Opens the null device on `fd` when `fd` is not open. open() takes the lowest free descriptor,
// which is `fd` itself unless a lower one is closed too; then the copy moves onto `fd`.
void open_null_if_closed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0 || null_fd == fd) {
        if (null_fd == fd) ::fcntl(fd, F_SETFD, 0);  // the standard stream survives exec
        return;
    }
    ::dup2(null_fd, fd);
    ::close(null_fd);
}

}  // namespace

void guard_standard_streams() {
    open_null_if_closed(STDOUT_FILENO);
    open_null_if_closed(STDERR_FILENO);
    std::signal(SIGPIPE, SIG_IGN);
}

void forward_iostreams() {
    static std::once_flag once;
    std::call_once(once, [] {
        static auto* out_buf = new ForwardingBuf(false);
        static auto* err_buf = new ForwardingBuf(true);
        std::cout.flush();
        std::cout.rdbuf(out_buf);
        std::cerr.rdbuf(err_buf);
        std::clog.rdbuf(err_buf);
    });
}

std::shared_ptr<ConsoleStream> standard_output() { return out_slot().load(); }
std::shared_ptr<ConsoleStream> standard_error() { return err_slot().load(); }
void set_standard_output(std::shared_ptr<ConsoleStream> stream) { out_slot().store(std::move(stream)); }
void set_standard_error(std::shared_ptr<ConsoleStream> stream) { err_slot().store(std::move(stream)); }
void write_out(std::string_view text) { write_to(standard_output(), text, false); }
void write_err(std::string_view text) { write_to(standard_error(), text, true); }

void write_err_line(std::string_view tag, std::string_view text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 2);
    line.append(tag).append(" ").append(text).append("\n");
    write_err(line);
}

}  // namespace tarkel::foundation
