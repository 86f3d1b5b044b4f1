/*
 * Runs https GET and HEAD requests on libcurl and lets the caller pull the body piece by piece.
 * HttpsResponse::open checks the address, picks the certificate store and makes a new Exchange for
 * each hop of a redirect chain until an answer is final. An Exchange does its network work on the
 * calling thread: wait_for_headers and read call pump, which lets libcurl run the static
 * callbacks, and these fill the status, the flags and the body buffer that the waiting loop tests.
 * The callbacks signal a stop by a return value and a flag, and pump turns that flag into
 * Cancelled.
 */
#include "foundation/https_request.h"

#include "foundation/ca_certs.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace tarkel::foundation {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds for one redirect chain: how many different locations it may visit, and how often it may
// be sent to the same one.
constexpr std::size_t MOST_DISTINCT_REDIRECTS = 10;
constexpr int MOST_REPEATS = 4;
// The body received ahead of the caller's reads.
constexpr std::size_t BUFFER_BYTES = 2 * HTTPS_PIECE_BYTES;

// Other 3xx codes, such as 304, are not followed and end in open() as a status error.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

[[noreturn]] void fail(HttpsError::Kind kind, const std::string& message) { throw HttpsError(kind, message); }

// The address checked before any connection: https with a host, else "unknown url type: <scheme>"
// or "no host given". A relative `url` is resolved against `base`.
std::string checked_url(const std::string& url, const std::string& base = {}) {
    const std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed) fail(HttpsError::Kind::network, "out of memory");
    if (!base.empty() && curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        fail(HttpsError::Kind::network, "unknown url type: '" + base + "'");
    // Only a colon that begins "://" marks a scheme: "host:443/x" has a colon at 4 but no "://",
    // so without a base it is refused.
    const std::size_t colon = url.find(':');
    const bool has_scheme = colon != std::string::npos && url.find("://") == colon;
    if (base.empty() && !has_scheme) fail(HttpsError::Kind::network, "unknown url type: '" + url + "'");
    if (has_scheme && ascii_lower(url.substr(0, colon)) != "https")
        fail(HttpsError::Kind::network, "unknown url type: " + ascii_lower(url.substr(0, colon)));
    if (has_scheme && (url.size() == colon + 3 || url.find_first_of("/?#", colon + 3) == colon + 3))
        fail(HttpsError::Kind::network, "no host given");
    // The flag lets libcurl parse schemes it does not support, which leaves the refusal to the
    // scheme test below. With a base already set, a relative address is resolved here.
    const CURLUcode set = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (set == CURLUE_NO_HOST) fail(HttpsError::Kind::network, "no host given");
    if (set != CURLUE_OK) fail(HttpsError::Kind::network, std::string("unknown url type: ") + curl_url_strerror(set));
    char* text = nullptr;
    // Read back from the parsed address because a relative one has its scheme only from the base.
    // The text belongs to libcurl's allocator, so it is copied and freed before fail can throw.
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &text, 0);
    const std::string scheme = text ? ascii_lower(text) : std::string();
    curl_free(text);
    if (scheme != "https") fail(HttpsError::Kind::network, "unknown url type: " + scheme);
    text = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &text, 0) != CURLUE_OK || !text || !*text) {
        curl_free(text);
        fail(HttpsError::Kind::network, "no host given");
    }
    curl_free(text);
    text = nullptr;
    // The absolute form is returned, which open() both requests and uses as its key for counting
    // repeats.
    curl_url_get(parsed.get(), CURLUPART_URL, &text, 0);
    std::string whole = text ? text : url;
    curl_free(text);
    return whole;
}

// A context given by the caller wins over the environment variable, and that wins over the shared
// context. An empty variable counts as unset. open() calls this once, so all hops of a chain share
// one context.
std::shared_ptr<const TlsContext> context_for(const HttpsRequest& request) {
    if (request.tls) return request.tls;
    if (const char* named = std::getenv(EXTRA_CA_VARIABLE); named && *named)
        return TlsContext::build(bundle_dir(), std::filesystem::path(named));
    return ssl_context();
}

// Every connection verifies against the shared store; libcurl loads no bundle of its own.
CURLcode use_store(CURL*, void* ssl_ctx, void* user) {
    // set1 takes a reference of its own, so freeing the connection's SSL_CTX leaves the
    // TlsContext's store intact.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<const TlsContext*>(user)->store());
    return CURLE_OK;
}

}  // namespace

// One request and its answer on a multi handle of its own, pumped only while the caller waits.
class HttpsResponse::Exchange {
public:
    Exchange(const std::string& url, const HttpsRequest& request, std::shared_ptr<const TlsContext> tls)
        : request_(request), tls_(std::move(tls)), multi_(curl_multi_init()), easy_(curl_easy_init()) {
        try {
            start(url);
        } catch (...) {
            release();  // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~Exchange() { release(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Returns once the final header block is complete, perhaps with the first body bytes already
    // buffered. A transfer that ends before that is a failure.
    void wait_for_headers() {
        active_at_ = Clock::now();
        while (!headers_done_ && !finished_) pump();
        if (!headers_done_) fail_transfer();
    }
    [[nodiscard]] long status() const noexcept { return status_; }
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
    [[nodiscard]] bool is_followable_redirect() const { return is_redirect(status_) && location(); }
    [[nodiscard]] std::optional<std::string> location() const {
        if (auto found = header("Location")) return found;
        return header("URI");
    }

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
        curl_header* found = nullptr;
        const std::string key(name);
        // Index 0 takes the first header of that name and -1 the last request on the handle.
        // CURLH_HEADER leaves out proxy CONNECT, interim 1xx and trailer headers. The value is
        // copied since libcurl owns the memory behind it.
        if (curl_easy_header(easy_, key.c_str(), 0, CURLH_HEADER, -1, &found) != CURLHE_OK || !found)
            return std::nullopt;
        return std::string(found->value);
    }

    // Waits until `most` bytes are buffered or the transfer has ended, so a shorter piece is the
    // last one and an empty one marks the end. After a failed transfer, full pieces still in the
    // buffer are handed out first; the error is thrown once fewer than `most` bytes remain.
    std::string read(std::size_t most) {
        if (asked_to_stop()) throw Cancelled();
        active_at_ = Clock::now();  // a new wait: the time the caller spent with the last piece is no stall
        wanted_ = most;
        while (body_.size() < most && !finished_) {
            if (paused_) {
                // Cleared before the call, because resuming can run on_body at once and that may
                // set it again; clearing it afterwards would lose the new pause and leave the
                // transfer held.
                paused_ = false;
                curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver what libcurl held back at once
                continue;
            }
            pump();
        }
        if (finished_ && result_ != CURLE_OK && body_.size() < most) fail_transfer();
        std::string piece = body_.substr(0, most);
        body_.erase(0, piece.size());
        return piece;
    }

private:
    // Sets up the handle without any network traffic; the first pump starts the connection. A
    // throw from here is cleaned up by the constructor.
    void start(const std::string& url) {
        if (!multi_ || !easy_) fail(HttpsError::Kind::network, "cannot start a request");
        if (!request_.user_agent.empty())
            headers_out_ = curl_slist_append(headers_out_, ("User-Agent: " + request_.user_agent).c_str());
        // No decoding is switched on in libcurl, so a compressed body would reach the caller still
        // compressed, and its digest would be that of the compressed bytes.
        headers_out_ = curl_slist_append(headers_out_, "Accept-Encoding: identity");
        headers_out_ = curl_slist_append(headers_out_, "Connection: close");
        const long wait_ms = static_cast<long>(request_.timeout.count());
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
        // Redirects are left to open(), so that each new address passes checked_url before a
        // connection is made to it.
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        if (request_.head) curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
        // Through a proxy (the environment's https_proxy, NO_PROXY honoured by libcurl), the
        // proxy's "200 Connection established" block is not the server's answer: its blank line
        // would end the wait for headers before the server's status came, and a 404 would pass.
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, use_store);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, const_cast<TlsContext*>(tls_.get()));
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_out_);
        // Keeps libcurl from using signals for its time-outs, which would disturb other threads of
        // the process.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, wait_ms);
        // Without a floor only the idle limit in pump applies, and a server that trickles a byte
        // now and then could go on indefinitely.
        if (request_.floor) {
            curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, request_.floor->bytes_per_second);
            curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_.floor->window.count()));
        }
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
        // Progress calls are off by default; without this line on_progress would not run.
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_multi_add_handle(multi_, easy_);
        added_ = true;
    }

    // Serves both the destructor and a constructor that failed part way, so each handle may be
    // null. The easy handle leaves the multi handle before either is cleaned up, and the header
    // list is freed last because the easy handle refers to it.
    void release() noexcept {
        if (added_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_out_);
        added_ = false;
        easy_ = nullptr;
        multi_ = nullptr;
        headers_out_ = nullptr;
    }

    // Latches the stop: once seen, it stays set for pump to throw on, whichever callback noticed
    // it first.
    bool asked_to_stop() {
        if (!cancelled_ && request_.stop.stop_requested()) cancelled_ = true;
        return cancelled_;
    }

    // Called for each header line, including the status line and the blank line that ends a block.
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 give the code 404 and the reason "Not
    // Found". A later status line overwrites an earlier one, so a 100 gives way to the 200 after
    // it. Returning anything but the full byte count would end the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Exchange*>(user);
        const std::size_t bytes = size * count;
        self.active_at_ = Clock::now();
        const std::string_view line = strip(std::string_view(data, bytes));
        if (line.starts_with("HTTP/")) {
            const std::size_t code = line.find(' ');
            const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
            self.status_ =
                code == std::string_view::npos ? 0 : std::atol(std::string(line.substr(code + 1, 3)).c_str());
            self.reason_ = reason == std::string_view::npos ? std::string() : std::string(line.substr(reason + 1));
        } else if (line.empty() && self.status_ >= 200) {
            self.headers_done_ = true;  // an interim 1xx answer is followed by the real one
        }
        return bytes;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Exchange*>(user);
        self.active_at_ = Clock::now();
        // Taking 0 bytes makes libcurl end the transfer with a write error, which pump reports as
        // Cancelled.
        if (self.asked_to_stop()) return 0;
        // Held back while the caller has enough, so a fast server never fills the memory.
        if (self.body_.size() >= std::max(self.wanted_, BUFFER_BYTES)) {
            self.paused_ = true;
            // libcurl keeps this data and delivers it again after the resume, so nothing may be
            // appended here.
            return CURL_WRITEFUNC_PAUSE;
        }
        self.body_.append(data, size * count);
        return size * count;
    }

    // A non-zero result aborts the transfer, which lets a stop take effect even while no bytes
    // arrive.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Exchange*>(user)->asked_to_stop() ? 1 : 0;
    }

    // One round of work: let libcurl do what it can without blocking, note whether the transfer
    // ended, then sleep until a socket is ready or a short wait is over. Callers loop on it and
    // test their own condition after each round.
    void pump() {
        if (asked_to_stop()) throw Cancelled();
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            finished_ = true;
            result_ = message->data.result;
        }
        // Comes before the finished test, since a callback that aborts for a stop also finishes
        // the transfer, and the caller would see a network error in place of Cancelled.
        if (cancelled_) throw Cancelled();
        if (finished_) return;
        // Counted from the last header or body bytes, or from the start of the current wait, so a
        // long download may take far more than the time-out in total.
        const auto idle = Clock::now() - active_at_;
        if (idle >= request_.timeout) fail(HttpsError::Kind::timed_out, "timed out");
        // Rounded up by one because the cast cuts fractions: with 0.4 ms left it would give 0, and
        // the loop would spin without sleeping.
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(request_.timeout - idle).count() + 1;
        int ready = 0;
        // At most 50 ms a sleep, so that a stop request is noticed soon even on a silent
        // connection.
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(50, left_ms)), &ready);
    }

    [[noreturn]] void fail_transfer() const {
        // libcurl ends a transfer under the floor as it ends one past its connect time-out; its
        // own text tells them apart.
        if (result_ == CURLE_OPERATION_TIMEDOUT && request_.floor &&
            std::string_view(error_text_).starts_with("Operation too slow"))
            fail(HttpsError::Kind::timed_out, "slower than " + std::to_string(request_.floor->bytes_per_second) +
                                                  " bytes/s for " + std::to_string(request_.floor->window.count()) +
                                                  " s");
        if (result_ == CURLE_OPERATION_TIMEDOUT) fail(HttpsError::Kind::timed_out, "timed out");
        // libcurl refuses a header line past its bound as if memory had run out, and says only
        // "Out of memory" (a 300 KB redirect did); the only line it grows that far is a header.
        if (result_ == CURLE_OUT_OF_MEMORY && !headers_done_)
            fail(HttpsError::Kind::network, "the server's answer has a header line longer than " +
                                                std::to_string(CURL_MAX_HTTP_HEADER) + " bytes");
        // The buffer holds libcurl's detailed text when it wrote one; otherwise the general text
        // for the code is used.
        fail(HttpsError::Kind::network, *error_text_ ? error_text_ : curl_easy_strerror(result_));
    }

    const HttpsRequest request_;             // a copy: the response outlives the caller's request
    std::shared_ptr<const TlsContext> tls_;  // kept alive while a connection may use its store
    CURLM* multi_;
    CURL* easy_;
    curl_slist* headers_out_ = nullptr;
    bool added_ = false;
    // libcurl writes here while the transfer runs, so it has to live as long as the easy handle.
    char error_text_[CURL_ERROR_SIZE] = "";
    Clock::time_point active_at_ = Clock::now();
    bool headers_done_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool paused_ = false;
    std::size_t wanted_ = 0;  // what the read in progress asks for
    // Has a meaning only once finished_ is set.
    CURLcode result_ = CURLE_OK;
    long status_ = 0;
    std::string reason_;
    // Bytes received but not yet handed out by read.
    std::string body_;
};

HttpsResponse::HttpsResponse(std::unique_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
// Defined here, where Exchange is a complete type, as the unique_ptr needs to delete it.
HttpsResponse::~HttpsResponse() = default;

std::unique_ptr<HttpsResponse> HttpsResponse::open(const HttpsRequest& request) {
    initialise_https();
    std::string url = checked_url(request.url);
    const std::shared_ptr<const TlsContext> tls = context_for(request);
    std::map<std::string, int> visited;  // redirect locations requested in this chain, and how often
    for (;;) {
        // Each hop gets a new connection and handle; the previous exchange is destroyed at the end
        // of its round.
        auto exchange = std::make_unique<Exchange>(url, request, tls);
        exchange->wait_for_headers();
        const long status = exchange->status();
        if (exchange->is_followable_redirect()) {
            std::string next = checked_url(*exchange->location(), url);
            // An address that redirects to itself is requested five times: the count goes from 0
            // to 4 over four redirects, and the fifth answer is thrown as an error. The size test
            // comes first, so once ten locations are recorded any further redirect fails, even to
            // a known one.
            if (visited.size() >= MOST_DISTINCT_REDIRECTS || visited[next] >= MOST_REPEATS)
                throw HttpsError(HttpsError::Kind::http_status,
                                 "HTTP Error " + std::to_string(status) + ": " + exchange->reason(), status,
                                 exchange->reason());
            ++visited[next];
            url = std::move(next);
            continue;
        }
        // Also catches a redirect status that came without a location to follow.
        if (status < 200 || status > 299)
            throw HttpsError(HttpsError::Kind::http_status,
                             "HTTP Error " + std::to_string(status) + ": " + exchange->reason(), status,
                             exchange->reason());
        return std::unique_ptr<HttpsResponse>(new HttpsResponse(std::move(exchange)));
    }
}

long HttpsResponse::status() const noexcept { return exchange_->status(); }
std::optional<std::string> HttpsResponse::header(std::string_view name) const { return exchange_->header(name); }
std::string HttpsResponse::read(std::size_t most) { return exchange_->read(most); }

// An exception from either callback passes straight through to the caller; the response is
// destroyed on the way, which ends the transfer.
void https_get(const HttpsRequest& request, const std::function<void(std::string_view piece)>& on_piece,
               const std::function<void(const HttpsResponse&)>& on_headers) {
    const std::unique_ptr<HttpsResponse> response = HttpsResponse::open(request);
    if (on_headers) on_headers(*response);
    for (std::string piece; !(piece = response->read(HTTPS_PIECE_BYTES)).empty();) on_piece(piece);
}

void initialise_https() {
    // Shared by all threads, so that libcurl's global set-up runs once however many requests start
    // together.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace tarkel::foundation
