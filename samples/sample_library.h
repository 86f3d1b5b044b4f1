#pragma once
#include "foundation/error.h"          // the errors' base
#include "foundation/https_request.h"  // SpeedFloor, DOWNLOAD_SPEED_FLOOR
#include "foundation/job_control.h"    // JobControl taken by reference
#include "foundation/json_value.h"     // CacheIndex
#include "foundation/keyed_hash.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkel::foundation {
struct ShippedFolders;
}

// The sample library: the clips published under the sample endpoint, listed by the manifest that
// ships with the program, fetched on demand into a per-user cache whose index records the digest
// each file was verified against, so that whether a cached clip is current costs one size query
// and one comparison of two texts.
//
// Every published sample clip carries the SHA-256 of its own bytes as a content token in its file
// name: stem, ".", 64 lower-case hexadecimal digits, ".", extension (Kit.<token>.flac). The token
// is the clip's version and the digest its download must reproduce; wherever a sample's name is
// shown or matched (track headers, menus, the label sidecar lookup) the token is removed first.
namespace tarkel::samples {

/// One entry of the shipped sample manifest: the published key (a relative path whose file name
/// carries the content token) and the file's SHA-256 as 64 lower-case hexadecimal digits.
/// Immutable; equal when both fields are equal. Validates nothing: the manifest reader does.
class RemoteSample {
public:
    RemoteSample(std::string path, std::string sha256) : path_(std::move(path)), sha256_(std::move(sha256)) {}
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& sha256() const { return sha256_; }
    friend bool operator==(const RemoteSample&, const RemoteSample&) = default;

private:
    std::string path_;
    std::string sha256_;
};

/// `name` (one path component) without its content token: a "." and exactly 64 digits 0-9 or a-f
/// standing directly before the final extension (the last "." and one or more characters after
/// it) are removed, so Kit.<token>.flac gives Kit.flac. Any other name comes back unchanged: a
/// token with an upper-case digit, 63 or 65 digits, or no extension behind it. At most one token is
/// removed. Never fails; any thread.
[[nodiscard]] std::string strip_hash_token(std::string_view name);

/// The manifest folder of the echo-reference clips (and, without its slash, their subfolder of
/// the shipped sample folder).
inline constexpr std::string_view AEC_PLAYBACK_PREFIX = "aec_playback/";

/// Whether a manifest key stays inside the cache once joined to it: a manifest is outside input,
/// so the empty key, a key holding a backslash, beginning with a slash or a drive prefix ("C:"),
/// or with a "." or ".." component would place a file elsewhere. Empty components (a doubled
/// slash) are allowed. Any thread.
[[nodiscard]] bool _sane_relpath(std::string_view path);

/// The one line that reports a refused key: "[samples] manifest key refused: '<key>' ...".
[[nodiscard]] std::string refused_key_line(std::string_view remote_path);

/// The content token of `name`: the 64 digits strip_hash_token() would remove, without their
/// point; none for exactly the names strip_hash_token() returns unchanged.
[[nodiscard]] std::optional<std::string> hash_token_of(std::string_view name);

/// `name` with `sha256` inserted before its last extension ("Kit.flac" gives "Kit.<sha256>.flac"),
/// or appended after a point when it has no point. `sha256` is taken as it is.
[[nodiscard]] std::string stamped_name(std::string_view name, std::string_view sha256);

/// The address of a manifest key under `base_url`: the key's UTF-8 bytes percent-encoded as RFC
/// 3986 has it (letters, digits, "-._~" and "/" kept, every other byte as %XX in upper-case hex),
/// glued to the base as it is, which therefore ends in a slash.
[[nodiscard]] std::string _url_for(std::string_view base_url, std::string_view rel_path);

/// Where the cache keeps the clip of a manifest key: the same folders, the content token removed
/// from the last component ("aec_playback/Speech.<token>.wav" gives "aec_playback/Speech.wav");
/// none for a key that _sane_relpath refuses.
[[nodiscard]] std::optional<std::string> cache_rel_path(std::string_view remote_path);

// ---- errors and settings ----

/// A transfer of one clip into the cache failed. `not_found`: the endpoint no longer holds what
/// the manifest names (it answered 404, or the bytes do not hash to the entry's digest), which an
/// update of the program mends; false for every other failure. The message is the whole text.
class SampleDownloadError : public Error {
public:
    explicit SampleDownloadError(const std::string& message, bool not_found = false)
        : Error(message), not_found_(not_found) {}
    [[nodiscard]] bool not_found() const noexcept { return not_found_; }

private:
    bool not_found_;
};

/// The caller's cancel was found set during a transfer: a user's cancel, so not an Error at all,
/// and a handler of the download's errors lets it pass.
class SampleDownloadCancelled : public Cancelled {};

/// The manifest text is unusable: its root, version or an entry (the message says which, with the
/// printed form of the value).
class ManifestError : public Error {
public:
    using Error::Error;
};

/// The base URL of the published clips, ending in "sample_audio/": the build setting
/// TARKEL_SAMPLE_BASE_URL (by default a host that never resolves, so a fetch fails visibly).
extern const std::string_view DEFAULT_BASE_URL;
/// The most bytes a transfer reads, hashes and writes at a time.
inline constexpr std::size_t CHUNK_BYTES = 262144;
/// The bound on each single network wait of a transfer, in seconds.
inline constexpr int FETCH_TIMEOUT_S = 15;
inline constexpr std::chrono::milliseconds FETCH_TIMEOUT{FETCH_TIMEOUT_S * 1000};
/// The most bytes a download takes (256 MiB, well above the largest published clip of about
/// 100 MB), whatever length its answer announces: a server that announces more is refused and one
/// that sends without end stops there, instead of filling the disk.
inline constexpr std::uint64_t SAMPLE_MAX_BYTES = std::uint64_t{256} << 20;

// ---- the manifest ----

/// The manifest format this program reads.
inline constexpr int MANIFEST_FORMAT_VERSION = 1;
/// The manifest's file name, beside the program (or at the source root in a development run).
inline constexpr std::string_view MANIFEST_NAME = "sample_audio.manifest.json";

/// The manifest's entries by key, in the order the keys first occur, each key once.
using Manifest = std::vector<std::pair<std::string, RemoteSample>>;

/// The entries of a manifest document: {"format_version": 1, "files": [keys]} ("files" may be
/// absent). Throws foundation::JsonSyntaxError for text that is no JSON, else ManifestError
/// "manifest root is not an object", "unsupported manifest format_version: <printed value>",
/// "manifest files is not a list", "malformed manifest entry: <printed value>" (no text, or a key
/// _sane_relpath refuses) or "manifest entry without hash token: <printed key>". One bad entry
/// makes the whole document unusable. Any thread.
[[nodiscard]] Manifest parse_manifest(std::string_view text);

/// The first of `folders`' program folder and source root that holds MANIFEST_NAME as a regular
/// file (links followed, the path returned as built); none when neither does. Throws
/// std::filesystem::filesystem_error for a failure other than absence (permission refused).
[[nodiscard]] std::optional<std::filesystem::path> manifest_path(const foundation::ShippedFolders& folders);
[[nodiscard]] std::optional<std::filesystem::path> manifest_path();

/// The entries of the manifest manifest_path() finds; empty when there is none, and empty with the
/// line "ignoring unusable <path>: <why>" on standard error when it cannot be read, is not UTF-8
/// or is refused. Never throws for the file. Read afresh on every call; any thread.
[[nodiscard]] Manifest load_manifest(const foundation::ShippedFolders& folders);
[[nodiscard]] Manifest load_manifest();

// ---- the cache and its index ----

/// The index file's name, at the top of the cache folder.
inline constexpr std::string_view INDEX_NAME = ".cache_index.json";

/// The cache index: by cache-relative path, the record {"sha256": text, "bytes": integer} the file
/// was verified with (other members a record holds are kept).
using CacheIndex = foundation::Object;

/// user_data_dir()/sample_audio; computed only, nothing is created.
[[nodiscard]] std::filesystem::path cache_dir();

/// The index of `cache`: only members whose value is a record with a text "sha256" and an integer
/// "bytes" (10.0 and 1e3 are no integers); empty for a missing, unreadable or corrupt file. Never
/// throws for the file.
[[nodiscard]] CacheIndex load_index(const std::filesystem::path& cache);

/// Records that `rel_path` under `cache` was verified as `sha256` with `n_bytes` bytes: the index
/// read afresh, the record set, the whole index written to a temporary sibling and renamed over
/// it, all under one process-wide lock, so concurrent recordings all survive. Throws
/// std::filesystem::filesystem_error (a missing cache folder, a full disk); the old index stays.
void _record_in_index(const std::filesystem::path& cache, const std::string& rel_path, const std::string& sha256,
                      std::uint64_t n_bytes);

/// Whether `cache` holds the current copy of `entry`: its record's digest equals the entry's
/// (checked first, without touching the disk) and the file's size equals the recorded one. The
/// file is never read. Any file-system error gives false.
[[nodiscard]] bool is_cached(const RemoteSample& entry, const std::filesystem::path& cache, const CacheIndex& index);

// ---- transfers into the cache (any thread; the window's worker calls them) ----

/// The stage a transfer reports under: the bytes written and hashed so far (total 0), after each
/// piece. A stop of the transfer's control, looked at between pieces, ends it with
/// SampleDownloadCancelled.
inline constexpr std::string_view TRANSFER_STAGE = "transfer";

/// The published size of `entry`: the first Content-Length of a HEAD of its URL as a whole decimal
/// number (blanks around it allowed). None for a missing or other value and for every failure of
/// the request (including a stop of `control`); never throws.
[[nodiscard]] std::optional<std::uint64_t> content_length(
    const RemoteSample& entry, std::string_view base_url = DEFAULT_BASE_URL,
    std::chrono::milliseconds timeout = FETCH_TIMEOUT,
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

/// Fetches `entry` into `cache` at its cache-relative path and returns that path: the body
/// streamed piece by piece into a temporary sibling while hashed, verified against the entry's
/// digest, renamed over the destination, then recorded in the index. The manifest carries no
/// sizes, so the body is bounded by `max_bytes`, or by the answer's Content-Length when that is
/// smaller. Throws SampleDownloadError "download failed for <key>: HTTP <code>" (`not_found` for
/// 404), "download failed for <key>: <why>" (network and file failures), "download failed for
/// <key>: <n> bytes announced, larger than <max_bytes> bytes; refused" (before the body is read),
/// "download failed for <key>: larger than <bound> bytes; stopped", "download failed for <key>:
/// slower than <n> bytes/s for <s> s" (under `floor`), "integrity check failed for
/// <key> (<n> bytes received)" (`not_found`), or SampleDownloadCancelled; after each the
/// destination and the index are as they were. A failure to create the destination's folders
/// passes through as it is.
///
/// This and adopt() first sweep the destination's folder and the cache's top folder of the
/// temporary siblings an earlier process left (foundation/part_files.h).
std::filesystem::path download(const RemoteSample& entry, const std::filesystem::path& cache,
                               std::string_view base_url = DEFAULT_BASE_URL,
                               const foundation::JobControl& control = foundation::JobControl(std::stop_token()),
                               std::chrono::milliseconds timeout = FETCH_TIMEOUT,
                               std::uint64_t max_bytes = SAMPLE_MAX_BYTES,
                               foundation::SpeedFloor floor = foundation::DOWNLOAD_SPEED_FLOOR);

/// The same contract from the local file `source` (read in pieces of CHUNK_BYTES, never changed):
/// SampleDownloadError "could not copy <source>: <why>" or "<source> does not match <key>" (both
/// `not_found` false), or SampleDownloadCancelled.
std::filesystem::path adopt(const std::filesystem::path& source, const RemoteSample& entry,
                            const std::filesystem::path& cache,
                            const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

}  // namespace tarkel::samples

/// Entries key maps and sets; the hash covers both fields, keyed as every hash of outside text is.
template <>
struct std::hash<tarkel::samples::RemoteSample> {
    std::size_t operator()(const tarkel::samples::RemoteSample& sample) const noexcept {
        const std::size_t path = tarkel::foundation::keyed_hash(sample.path());
        return path ^
               (tarkel::foundation::keyed_hash(sample.sha256()) + 0x9e3779b97f4a7c15ULL + (path << 6) + (path >> 2));
    }
};
