#include "foundation/https_download.h"

#include "foundation/file_io.h"
#include "foundation/text.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

namespace tarkel::foundation {
namespace {

void initialise_curl() {
    // Before any other thread uses libcurl, and never torn down: a worker may still be
    // downloading while the process ends.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- one transfer, on the calling thread and in libcurl's callbacks on that same thread ----

struct Transfer {
    const DownloadRequest* request;
    CURL* handle;
    TemporarySibling* file;
    std::optional<Digest> digest;
    std::uint64_t received = 0;
    bool cancelled = false;
    std::exception_ptr failure;  // thrown inside a callback, rethrown once libcurl has returned

    bool should_stop() {
        if (cancelled || failure) return true;
        try {
            if (request->cancelled && request->cancelled()) cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        return cancelled || failure;
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.should_stop()) return 0;
    try {
        const std::string_view chunk(data, bytes);
        transfer.file->write(chunk);
        if (transfer.digest) transfer.digest->update(chunk);
        transfer.received += bytes;
        if (transfer.request->progress) {
            curl_off_t total = -1;
            curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            transfer.request->progress(transfer.received,
                                       total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt);
        }
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
    return bytes;
}

// Between chunks too (a stalled server), so a cancel never waits for the next byte.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->should_stop() ? 1 : 0;
}

std::optional<std::filesystem::path> extra_ca_file(const DownloadRequest& request) {
    if (request.extra_ca_file) return request.extra_ca_file;
    const char* named = std::getenv(EXTRA_CA_VARIABLE);
    if (named && *named) return std::filesystem::path(named);
    return std::nullopt;
}

}  // namespace

std::string url_host(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
    return std::string(rest.substr(0, rest.find(':')));
}

void https_download(const DownloadRequest& request, const std::filesystem::path& target) {
    if (!ascii_lower(request.url).starts_with("https://"))
        throw DownloadError(DownloadError::Kind::refused_address,
                            "refusing to download " + request.url + ": only https addresses are allowed");
    const std::string file_name = target.filename().string();
    const std::string host = url_host(request.url);
    initialise_curl();

    std::optional<TemporarySibling> file;
    try {
        file.emplace(target, 0644);
    } catch (const std::filesystem::filesystem_error& error) {
        throw DownloadError(DownloadError::Kind::file, "could not write " + file_name + " into " +
                                                           target.parent_path().string() + ": " + error.code().message());
    }
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw DownloadError(DownloadError::Kind::transport, "could not start a download of " + file_name);
    char error_text[CURL_ERROR_SIZE] = "";
    CURL* handle = curl.get();
    Transfer transfer{.request = &request, .handle = handle, .file = &*file};
    if (request.digest) transfer.digest.emplace(request.digest->algorithm);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::optional<std::filesystem::path> ca_file = extra_ca_file(request);
    const std::string ca_text = ca_file ? ca_file->string() : std::string();
    // The named file takes the bundle's place; the system's certificate folder stays trusted.
    if (ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_text.c_str());
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(handle);
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (transfer.cancelled) throw Cancelled();
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        throw DownloadError(DownloadError::Kind::http_status,
                            host + " answered " + std::to_string(status) + " for " + file_name, status);
    }
    if (code != CURLE_OK)
        throw DownloadError(DownloadError::Kind::transport, *error_text ? error_text : curl_easy_strerror(code));
    if (request.digest && transfer.digest->hex() != ascii_lower(request.digest->hex))
        throw DownloadError(DownloadError::Kind::digest_mismatch, file_name + " from " + host + " does not match its pinned " +
                                                                      std::string(digest_name(request.digest->algorithm)));
    try {
        file->commit();
    } catch (const std::filesystem::filesystem_error& error) {
        throw DownloadError(DownloadError::Kind::file, "could not write " + file_name + " into " +
                                                           target.parent_path().string() + ": " + error.code().message());
    }
}

}  // namespace tarkel::foundation
