#include "updater/https_requests.h"

#include "foundation/https_download.h"
#include "foundation/text.h"
#include "updater/linsparkle.h"

#include <curl/curl.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace tarkel::updater {
namespace {

using Clock = std::chrono::steady_clock;

void initialise_curl() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string scheme_of(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string() : foundation::ascii_lower(url.substr(0, colon));
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// One exchange on a multi handle of its own, pumped only while the caller waits for headers or
// body, so the transfer never runs ahead of the reads by more than what one pump receives.
class CurlResponse final : public UpdateResponse {
public:
    CurlResponse(const std::string& url, std::chrono::milliseconds wait, const std::optional<std::filesystem::path>& ca)
        : wait_(wait), multi_(curl_multi_init()), easy_(curl_easy_init()) {
        try {
            start(url, ca);
        } catch (...) {
            release();  // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~CurlResponse() override { release(); }
    CurlResponse(const CurlResponse&) = delete;
    CurlResponse& operator=(const CurlResponse&) = delete;

    std::optional<std::string> header(std::string_view name) const override {
        const auto found = headers_.find(foundation::ascii_lower(name));
        if (found == headers_.end()) return std::nullopt;
        return found->second;
    }

    std::string read(std::size_t most) override {
        while (body_.size() < most && !finished_) pump();
        if (finished_ && result_ != CURLE_OK && body_.size() < most) fail();
        std::string piece = body_.substr(0, most);
        body_.erase(0, piece.size());
        return piece;
    }

private:
    void start(const std::string& url, const std::optional<std::filesystem::path>& ca) {
        if (!multi_ || !easy_) throw NetworkError("cannot start a request");
        const std::string agent = "User-Agent: " + USER_AGENT();
        headers_out_ = curl_slist_append(headers_out_, agent.c_str());
        headers_out_ = curl_slist_append(headers_out_, "Accept-Encoding: identity");
        const std::string ca_text = ca ? ca->string() : std::string();
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (ca) curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_text.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_out_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(wait_.count()));
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_multi_add_handle(multi_, easy_);
        added_ = true;
        while (!headers_done_ && !finished_) pump();
        if (!headers_done_) fail();
        if (status_ < 200 || status_ > 299) throw NetworkError("HTTP Error " + std::to_string(status_) + ": " + reason_);
    }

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

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<CurlResponse*>(user);
        const std::size_t bytes = size * count;
        self.active_at_ = Clock::now();
        const std::string_view line = foundation::strip(std::string_view(data, bytes));
        if (line.starts_with("HTTP/")) {
            // A new answer, after a redirect: only the final one's headers count.
            self.headers_.clear();
            const std::size_t code = line.find(' ');
            const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
            self.status_ = code == std::string_view::npos ? 0 : std::atol(std::string(line.substr(code + 1, 3)).c_str());
            self.reason_ = reason == std::string_view::npos ? std::string() : std::string(line.substr(reason + 1));
        } else if (line.empty()) {
            if (!is_redirect(self.status_) || !self.headers_.contains("location")) self.headers_done_ = true;
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            const std::string name = foundation::ascii_lower(foundation::strip(line.substr(0, colon)));
            const std::string value(foundation::strip(line.substr(colon + 1)));
            if (name == "location") self.location_ = value;
            self.headers_.emplace(name, value);  // the first of a repeated header stands
        }
        return bytes;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<CurlResponse*>(user);
        self.active_at_ = Clock::now();
        self.body_.append(data, size * count);
        return size * count;
    }

    void pump() {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            finished_ = true;
            result_ = message->data.result;
        }
        if (finished_) return;
        if (Clock::now() - active_at_ > wait_) throw SystemError("timed out");
        int ready = 0;
        curl_multi_poll(multi_, nullptr, 0, 50, &ready);
    }

    [[noreturn]] void fail() const {
        if (result_ == CURLE_UNSUPPORTED_PROTOCOL) throw NetworkError("unknown url type: " + scheme_of(location_));
        if (result_ == CURLE_OPERATION_TIMEDOUT) throw SystemError("timed out");
        if (result_ == CURLE_TOO_MANY_REDIRECTS)
            throw NetworkError("HTTP Error " + std::to_string(status_) + ": " + reason_);
        throw NetworkError(*error_text_ ? error_text_ : curl_easy_strerror(result_));
    }

    std::chrono::milliseconds wait_;
    CURLM* multi_;
    CURL* easy_;
    curl_slist* headers_out_ = nullptr;
    bool added_ = false;
    char error_text_[CURL_ERROR_SIZE] = "";
    Clock::time_point active_at_ = Clock::now();
    bool headers_done_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    long status_ = 0;
    std::string reason_;
    std::string location_;
    std::map<std::string, std::string> headers_;
    std::string body_;
};

}  // namespace

HttpsRequests::HttpsRequests(std::chrono::milliseconds wait, std::optional<std::filesystem::path> extra_ca_file)
    : wait_(wait), extra_ca_file_(std::move(extra_ca_file)) {}

std::unique_ptr<UpdateResponse> HttpsRequests::open(const std::string& url) {
    const std::string scheme = scheme_of(url);
    if (scheme.empty() || url.find("://") == std::string::npos) throw ValueError("unknown url type: '" + url + "'");
    if (scheme != "https") throw NetworkError("unknown url type: " + scheme);
    initialise_curl();
    std::optional<std::filesystem::path> ca = extra_ca_file_;
    if (!ca)
        if (const char* named = std::getenv(foundation::EXTRA_CA_VARIABLE); named && *named) ca = std::filesystem::path(named);
    return std::make_unique<CurlResponse>(url, wait_, ca);
}

}  // namespace tarkel::updater
