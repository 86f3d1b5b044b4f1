/*
 * Fetches one https address into a file by pushing each body piece from https_get through a size
 * check, a temporary sibling file and, when asked, a running digest. The response headers come
 * first and may end the download before any piece is written. Only after the transfer has returned
 * and the digest has matched does the sibling get committed as the target. HttpsError, TLS set-up
 * and file system failures are turned into DownloadError on the way out.
 */
#include "foundation/https_download.h"

#include "foundation/ca_certs.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"

namespace tarkel::foundation {
namespace {

// The digit test has to come before stoull, which would take "-1" as a huge wrapped number and
// "12ab" as 12. Absent, empty or non-digit text and a value past 64 bits all give nullopt, so a
// bad length counts as no length.
std::optional<std::uint64_t> whole_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view digits = strip(*text);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    try {
        return std::stoull(std::string(digits));
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

}  // namespace

std::string url_host(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // An IPv6 address has colons of its own, so it is cut at its bracket: "[::1]:443" gives "::1".
    if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
    return std::string(rest.substr(0, rest.find(':')));
}

void https_download(const DownloadRequest& request, const std::filesystem::path& target, const JobControl& control) {
    if (!ascii_lower(request.url).starts_with("https://"))
        throw DownloadError(DownloadError::Kind::refused_address,
                            "refusing to download " + request.url + ": only https addresses are allowed");
    const std::string file_name = target.filename().string();
    const std::string host = url_host(request.url);
    const auto file_error = [&](const std::filesystem::filesystem_error& error) {
        return DownloadError(
            DownloadError::Kind::file,
            "could not write " + file_name + " into " + target.parent_path().string() + ": " + error.code().message());
    };

    // Optional so that it can be built inside the try and still live until the commit.
    std::optional<TemporarySibling> file;
    try {
        file.emplace(target, 0644);
    } catch (const std::filesystem::filesystem_error& error) {
        throw file_error(error);
    }
    HttpsRequest get{
        .url = request.url, .timeout = request.timeout, .floor = request.floor, .stop = control.stop_token()};
    try {
        if (request.extra_ca_file) get.tls = TlsContext::build(bundle_dir(), *request.extra_ca_file);
    } catch (const Error& error) {
        throw DownloadError(DownloadError::Kind::transport, error.what());
    }
    std::optional<Digest> digest;
    if (request.digest) digest.emplace(request.digest->algorithm);
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    const auto too_large = [&] {
        return DownloadError(
            DownloadError::Kind::too_large,
            file_name + " from " + host + " is larger than " + std::to_string(*request.max_bytes) + " bytes; stopped");
    };
    try {
        https_get(
            get,
            [&](std::string_view piece) {
                // Tested before the write, so the file never exceeds the bound: with 90 bytes
                // received and a bound of 100, a piece of 10 passes and one of 11 stops the
                // download.
                if (request.max_bytes && received + piece.size() > *request.max_bytes) throw too_large();
                try {
                    file->write(piece);
                } catch (const std::filesystem::filesystem_error& error) {
                    throw file_error(error);
                }
                if (digest) digest->update(piece);
                received += piece.size();
                control.progress(DOWNLOAD_STAGE, static_cast<std::int64_t>(received),
                                 static_cast<std::int64_t>(total.value_or(0)));
            },
            [&](const HttpsResponse& response) {
                // Runs before the first piece, so the progress reports already know the total.
                total = whole_number(response.header("Content-Length"));
                if (request.max_bytes && total && *total > *request.max_bytes) throw too_large();
            });
    } catch (const HttpsError& error) {
        if (error.kind() == HttpsError::Kind::http_status)
            throw DownloadError(DownloadError::Kind::http_status,
                                host + " answered " + std::to_string(error.status()) + " for " + file_name,
                                error.status());
        throw DownloadError(DownloadError::Kind::transport, error.what());
    }
    // Must stay ahead of the commit, which gives the file its final name.
    if (request.digest && digest->hex() != ascii_lower(request.digest->hex))
        throw DownloadError(DownloadError::Kind::digest_mismatch,
                            file_name + " from " + host + " does not match its pinned " +
                                std::string(digest_name(request.digest->algorithm)));
    try {
        file->commit();
    } catch (const std::filesystem::filesystem_error& error) {
        throw file_error(error);
    }
}

}  // namespace tarkel::foundation
