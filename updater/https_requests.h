#pragma once
#include "updater/update_requests.h"  // HttpsRequests's base

#include <chrono>
#include <memory>

namespace tarkel::foundation {
class TlsContext;
}

// The updater's requests over the program's HTTPS core (foundation/https_request.h), with the
// updater's User-Agent: its errors in the updater's kinds ("timed out" a SystemError, every other
// failure a NetworkError) and an address without a scheme refused as a ValueError before
// anything else is asked.
namespace tarkel::updater {

class HttpsRequests final : public UpdateRequests {
public:
    /// `wait`: the bound on each single wait. `tls`: the roots trusted; none: the process's.
    explicit HttpsRequests(std::chrono::milliseconds wait, std::shared_ptr<const foundation::TlsContext> tls = {});
    std::unique_ptr<UpdateResponse> open(const std::string& url) override;

private:
    std::chrono::milliseconds wait_;
    std::shared_ptr<const foundation::TlsContext> tls_;
};

}  // namespace tarkel::updater
