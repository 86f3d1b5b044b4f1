#pragma once
#include "foundation/error.h"  // NetworkError's and SystemError's bases

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The two fetches of a check, the feed and the installer, go through this seam: an HTTPS GET
// with the updater's User-Agent and its time-out per wait, redirects followed on https only, and
// a final status outside 200-299 refused. The program binds the process's HTTPS core; tests bind
// a scripted transport, so no test needs a network.
namespace tarkel::updater {

/// The request could not be made or was refused: no connection, TLS, a refused scheme
/// ("unknown url type: http"), an HTTP status ("HTTP Error 403: Forbidden").
class NetworkError : public Error {
public:
    using Error::Error;
};

/// A failure of the system: a file, a time-out or a lost connection while waiting ("timed out"),
/// a process that cannot start.
class SystemError : public Error {
public:
    using Error::Error;
};

/// An answer whose status lies in 200-299, its body not read yet. Closed with the object.
class UpdateResponse {
public:
    virtual ~UpdateResponse() = default;
    /// The header's value, the name matched without regard to case; none when absent.
    [[nodiscard]] virtual std::optional<std::string> header(std::string_view name) const = 0;
    /// Exactly `most` bytes, fewer only for the body's last piece, empty once it has ended.
    /// Throws NetworkError or SystemError.
    [[nodiscard]] virtual std::string read(std::size_t most) = 0;
};

class UpdateRequests {
public:
    virtual ~UpdateRequests() = default;
    /// Opens `url` once the final answer's headers have arrived. Throws NetworkError, SystemError
    /// or ValueError.
    [[nodiscard]] virtual std::unique_ptr<UpdateResponse> open(const std::string& url) = 0;
};

}  // namespace tarkel::updater
