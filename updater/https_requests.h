#pragma once
#include "updater/update_requests.h"  // HttpsRequests's base

#include <chrono>
#include <filesystem>
#include <optional>

// The updater's requests over libcurl. Only https, on the first request and on every redirect hop
// (anything else is "unknown url type: <scheme>"), the server's certificate and host name
// verified, the updater's User-Agent and "Accept-Encoding: identity" and nothing else of ours, one
// connection per request, at most 10 redirects. Each single wait (the connection, the answer's
// headers, each piece of the body) is bounded by `wait`; a wait that runs out is "timed out". A
// final status outside 200-299 is "HTTP Error <code>: <reason>". The body is read as the check
// asks for it, so nothing is held beyond the piece being read.
namespace tarkel::updater {

class HttpsRequests final : public UpdateRequests {
public:
    /// `extra_ca_file`: certificate authorities trusted besides the system's; none: the file that
    /// foundation::EXTRA_CA_VARIABLE names, when it is set.
    explicit HttpsRequests(std::chrono::milliseconds wait, std::optional<std::filesystem::path> extra_ca_file = {});
    std::unique_ptr<UpdateResponse> open(const std::string& url) override;

private:
    std::chrono::milliseconds wait_;
    std::optional<std::filesystem::path> extra_ca_file_;
};

}  // namespace tarkel::updater
