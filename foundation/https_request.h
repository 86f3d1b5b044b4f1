#pragma once
#include "foundation/error.h"  // HttpsError's base

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// The program's one HTTPS request core, over libcurl: every fetch (sample recordings and their
// sizes, speech models, the updater's feed and installer) goes through it, so they share one set
// of rules:
// - https only, on the first request and on every redirect hop, checked before any connection;
// - the server's certificate verified against the process's TLS context (ca_certs.h) and its host
//   name checked; HTTP/1.1, one connection per request, "Accept-Encoding: identity", the caller's
//   User-Agent or none; the environment's proxy settings (https_proxy, NO_PROXY), none of our own,
//   the status, headers and size always the origin server's, never a CONNECT proxy's;
// - redirects (301, 302, 303, 307, 308) followed here with the same headers, time-out and
//   context, refused after 10 distinct locations or at the 4th repeat of one;
// - each single wait (connecting with its TLS handshake, the status line and headers, each piece
//   of the body) bounded by `timeout` through an idle watchdog that restarts on every byte, so a
//   transfer that keeps delivering is never cut off and one that stalls ends one limit later.
//
//     auto response = HttpsResponse::open({.url = url, .user_agent = agent});
//     for (std::string piece; !(piece = response->read(HTTPS_PIECE_BYTES)).empty();) ...
//
// The transfer runs only while the caller waits in open() or read(), so it never runs far ahead
// of what the caller has taken. Any thread; each response belongs to the thread that uses it.
namespace tarkel::foundation {

class TlsContext;

/// The size of the pieces https_get hands over.
inline constexpr std::size_t HTTPS_PIECE_BYTES = 262144;
/// The program's bound on each single wait.
inline constexpr std::chrono::milliseconds HTTPS_TIMEOUT{15000};

/// Why a request failed.
class HttpsError : public Error {
public:
    enum class Kind {
        network,      ///< a refused address ("unknown url type: http"), no connection, TLS, a broken transfer,
                      ///< a header line past libcurl's bound ("the server's answer has a header line longer
                      ///< than 102400 bytes")
        timed_out,    ///< a wait ran out: "timed out"
        http_status,  ///< a final status outside 200-299 or a refused redirect: "HTTP Error 403: Forbidden"
    };
    HttpsError(Kind kind, const std::string& message, long status = 0, std::string reason = {})
        : Error(message), kind_(kind), status_(status), reason_(std::move(reason)) {}
    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    /// The status of an http_status error, else 0.
    [[nodiscard]] long status() const noexcept { return status_; }
    /// Its reason phrase ("Forbidden"), else empty.
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    Kind kind_;
    long status_;
    std::string reason_;
};

/// The slowest a transfer may go on: fewer than `bytes_per_second` on average over `window`
/// (libcurl's low-speed limit, not counted while the caller holds the transfer back) ends it with
/// HttpsError timed_out "slower than <bytes_per_second> bytes/s for <window> s". A server that
/// sends a byte now and then never lets a single wait run out.
struct SpeedFloor {
    long bytes_per_second = 0;
    std::chrono::seconds window{0};
};

/// The slowest a download of a file may go on, a sample recording's or a speech model's: under
/// 1 KB/s over 30 s (a clip of 100 MB would take more than a day) it stops, where a server
/// trickling a byte every few seconds kept every single wait short and the download never ended.
inline constexpr SpeedFloor DOWNLOAD_SPEED_FLOOR{1000, std::chrono::seconds(30)};

struct HttpsRequest {
    std::string url{};
    /// HEAD instead of GET: the headers only.
    bool head = false;
    /// Empty: no User-Agent header at all.
    std::string user_agent{};
    std::chrono::milliseconds timeout = HTTPS_TIMEOUT;
    /// None: a transfer may go as slowly as it likes, as long as no single wait runs out.
    std::optional<SpeedFloor> floor{};
    /// The roots trusted; none: ssl_context(), or, when EXTRA_CA_VARIABLE names a file, a context
    /// that trusts its certificates besides.
    std::shared_ptr<const TlsContext> tls{};
    /// Looked at while the transfer waits and as data arrives (a job's JobControl::stop_token()); a
    /// stop ends it with tarkel::Cancelled. None: never stopped.
    std::stop_token stop{};
};

/// The environment variable naming a file of certificate authorities trusted besides the
/// process's (a company's TLS inspection proxy, a test server).
inline constexpr const char* EXTRA_CA_VARIABLE = "TARKEL_EXTRA_CA_FILE";

/// A final answer with a status in 200-299, its body not read yet. Closes its connection when
/// destroyed.
class HttpsResponse {
public:
    /// Sends the request and waits for the final answer's status line and headers, following
    /// redirects. Throws HttpsError or tarkel::Cancelled.
    [[nodiscard]] static std::unique_ptr<HttpsResponse> open(const HttpsRequest& request);
    ~HttpsResponse();
    HttpsResponse(const HttpsResponse&) = delete;
    HttpsResponse& operator=(const HttpsResponse&) = delete;

    [[nodiscard]] long status() const noexcept;
    /// The first value of the header in the final answer's header block, the name matched without
    /// regard to case, as it stands there; none when absent.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    /// Exactly `most` bytes, fewer only for the body's last piece, empty once it has ended.
    /// A body shorter than its Content-Length is a network error. Throws HttpsError or Cancelled.
    [[nodiscard]] std::string read(std::size_t most);

    class Exchange;

private:
    explicit HttpsResponse(std::unique_ptr<Exchange> exchange);
    std::unique_ptr<Exchange> exchange_;
};

/// A streaming GET: the body handed to `on_piece` in pieces of exactly HTTPS_PIECE_BYTES, fewer
/// only for the last, each before the next is received. `on_headers`, when given, sees the answer
/// first. Throws HttpsError, Cancelled or what the callbacks throw.
void https_get(const HttpsRequest& request, const std::function<void(std::string_view piece)>& on_piece,
               const std::function<void(const HttpsResponse&)>& on_headers = {});

/// libcurl's process-wide set-up: called once in each program's entry, before any other thread;
/// a later call does nothing.
void initialise_https();

}  // namespace tarkel::foundation
