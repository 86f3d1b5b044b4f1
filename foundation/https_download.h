#pragma once
#include "foundation/digest.h"         // DigestAlgorithm held by value
#include "foundation/error.h"          // DownloadError's base
#include "foundation/https_request.h"  // HTTPS_TIMEOUT, DOWNLOAD_SPEED_FLOOR, EXTRA_CA_VARIABLE
#include "foundation/job_control.h"    // JobControl taken by reference

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// A whole file fetched over the request core (https_request.h) and written so that a partial or
// unverified download never carries the final name.
//
//     DownloadRequest request{.url = "https://host/path/ggml-small.bin",
//                             .digest = ExpectedDigest{DigestAlgorithm::sha1, pinned_hex}};
//     https_download(request, models / "ggml-small.bin", control);   // reports DOWNLOAD_STAGE
//
// The bytes go to a new temporary sibling of the target (foundation/file_io.h), hashed as they
// are written; the sibling becomes the target only when the whole body has arrived and its digest
// matches. Any other ending removes it and leaves an existing target untouched. Any thread; each
// call is independent.
namespace tarkel::foundation {

/// Why a download failed; its message names the file and, where it matters, the host.
class DownloadError : public tarkel::Error {
public:
    enum class Kind {
        refused_address,  ///< not an https address
        transport,        ///< no connection, a refused certificate, a broken or stalled transfer
        http_status,      ///< the server answered with an error status
        digest_mismatch,  ///< the body arrived whole but is not the file pinned
        too_large,        ///< the body is, or grew, larger than the request's bound
        file,             ///< the target's folder cannot be written
    };
    DownloadError(Kind kind, const std::string& message, long status = 0)
        : Error(message), kind_(kind), status_(status) {}
    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    /// The HTTP status for http_status, else 0.
    [[nodiscard]] long status() const noexcept { return status_; }

private:
    Kind kind_;
    long status_;
};

/// The digest a downloaded file must have.
struct ExpectedDigest {
    DigestAlgorithm algorithm;
    /// Lower-case hexadecimal digits.
    std::string hex;
};

/// The stage a download reports under: the bytes so far of the whole size the server gave (0:
/// none given), after each piece.
inline constexpr std::string_view DOWNLOAD_STAGE = "download";

struct DownloadRequest {
    std::string url;
    /// None: the body is taken as it comes.
    std::optional<ExpectedDigest> digest;
    /// The most bytes the body may have: a larger Content-Length, or a body that grows past it
    /// (a server that never ends), stops the download. None: no bound.
    std::optional<std::uint64_t> max_bytes{};
    /// Certificate authorities trusted besides the system's; none: the file EXTRA_CA_VARIABLE
    /// names, when it is set and not empty.
    std::optional<std::filesystem::path> extra_ca_file;
    /// The bound on each single wait for the server.
    std::chrono::milliseconds timeout = HTTPS_TIMEOUT;
    /// The slowest the transfer may go on (SpeedFloor).
    SpeedFloor floor = DOWNLOAD_SPEED_FLOOR;
};

/// Downloads `request.url` to `target`, whose folder must exist, reporting to `control` on the
/// downloading thread; a stop of it, looked at between pieces, ends the download with Cancelled.
/// Throws DownloadError ("<host>
/// answered <status> for <file>", "<file> from <host> does not match its pinned SHA-1", "<file>
/// from <host> is larger than <max_bytes> bytes; stopped", "slower than <n> bytes/s for <s> s"
/// under the request's floor, libcurl's own text for a connection, certificate or transfer
/// failure, "refusing to download <url>: only https addresses are allowed") or tarkel::Cancelled;
/// nothing of the download remains then.
void https_download(const DownloadRequest& request, const std::filesystem::path& target,
                    const JobControl& control = JobControl(std::stop_token()));

/// The host name of an address ("huggingface.co" for "https://huggingface.co/a/b"), without
/// user, port or path; the text itself when it has no "://".
[[nodiscard]] std::string url_host(std::string_view url);

}  // namespace tarkel::foundation
