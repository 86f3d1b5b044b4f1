#include "foundation/console.h"

#include "foundation/error.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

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

std::atomic<std::shared_ptr<ConsoleStream>>& out_slot() {
    static std::atomic<std::shared_ptr<ConsoleStream>> slot{std::make_shared<DescriptorStream>(STDOUT_FILENO)};
    return slot;
}

std::atomic<std::shared_ptr<ConsoleStream>>& err_slot() {
    static std::atomic<std::shared_ptr<ConsoleStream>> slot{std::make_shared<DescriptorStream>(STDERR_FILENO)};
    return slot;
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

}  // namespace

std::shared_ptr<ConsoleStream> standard_output() { return out_slot().load(); }
std::shared_ptr<ConsoleStream> standard_error() { return err_slot().load(); }
void set_standard_output(std::shared_ptr<ConsoleStream> stream) { out_slot().store(std::move(stream)); }
void set_standard_error(std::shared_ptr<ConsoleStream> stream) { err_slot().store(std::move(stream)); }
void write_out(std::string_view text) { write_to(standard_output(), text, false); }
void write_err(std::string_view text) { write_to(standard_error(), text, true); }

}  // namespace tarkel::foundation
