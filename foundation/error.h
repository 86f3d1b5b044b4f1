#pragma once
#include <source_location>
#include <stdexcept>
#include <string>

namespace tarkel {

/// Base of every project error: one line a user can read, built once in the constructor.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

/// A broken invariant: a bug, never a user's mistake. Records where it was detected, for the crash
/// report's trace (stack_trace.h); the message stays the one line, so no line a user reads carries
/// the build's source path.
class InternalError : public Error {
public:
    explicit InternalError(const std::string& message, std::source_location where = std::source_location::current())
        : Error(message), where_(where) {}
    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

/// A user's cancel. Deliberately not an Error: boundaries catch it first and treat it as a quiet outcome.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace tarkel
