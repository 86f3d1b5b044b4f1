/*
 * Fetches update data over the foundation's HTTPS layer for the updater. HttpsRequests::open
 * checks that the address has a scheme, opens the response and returns it wrapped in a
 * CoreResponse, which owns it. A failure while opening and a failure in a later read go through
 * the same translation into the updater's errors.
 */
#include "updater/https_requests.h"

#include "foundation/https_request.h"
#include "updater/linsparkle.h"

namespace tarkel::updater {
namespace {

// Being [[noreturn]], it lets open and read end in their catch blocks without returning a value.
[[noreturn]] void rethrow_as_update_error(const foundation::HttpsError& error) {
    if (error.kind() == foundation::HttpsError::Kind::timed_out) throw SystemError(error.what());
    throw NetworkError(error.what());
}

class CoreResponse final : public UpdateResponse {
public:
    explicit CoreResponse(std::unique_ptr<foundation::HttpsResponse> response) : response_(std::move(response)) {}
    std::optional<std::string> header(std::string_view name) const override { return response_->header(name); }
    std::string read(std::size_t most) override {
        try {
            return response_->read(most);
        } catch (const foundation::HttpsError& error) {
            rethrow_as_update_error(error);
        }
    }

private:
    std::unique_ptr<foundation::HttpsResponse> response_;
};

}  // namespace

HttpsRequests::HttpsRequests(std::chrono::milliseconds wait, std::shared_ptr<const foundation::TlsContext> tls)
    : wait_(wait), tls_(std::move(tls)) {}

std::unique_ptr<UpdateResponse> HttpsRequests::open(const std::string& url) {
    const std::size_t colon = url.find(':');
    // ":80/x" is refused for its empty scheme, just as "feed.xml" is for having none.
    if (colon == std::string::npos || colon == 0) throw ValueError("unknown url type: '" + url + "'");
    try {
        return std::make_unique<CoreResponse>(
            foundation::HttpsResponse::open({.url = url, .user_agent = USER_AGENT(), .timeout = wait_, .tls = tls_}));
    } catch (const foundation::HttpsError& error) {
        rethrow_as_update_error(error);
    }
}

}  // namespace tarkel::updater
