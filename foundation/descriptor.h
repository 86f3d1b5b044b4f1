#pragma once
#include <unistd.h>

#include <utility>

// An open file descriptor of the system's (a pipe's end, a socket), closed with the object; the
// one owner of a descriptor a function opens and must close on every path out of it.
//
//     Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
//     if (socket.get() < 0) ...
namespace tarkel::foundation {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    /// The descriptor, -1 when there is none.
    [[nodiscard]] int get() const noexcept { return fd_; }
    /// Closes the descriptor, if any.
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace tarkel::foundation
