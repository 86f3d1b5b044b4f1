/*
 * Turns the shipped manifest into a list of clips and fills a per-user cache with copies whose
 * SHA-256 matches the token in their published name. Keys enter through parse_manifest(), and
 * cache_rel_path() maps a key to its place in the cache for the size check and for both transfers.
 * download() and adopt() share one order: prepare the folder, write and hash a temporary sibling,
 * compare digests, commit, then record in the index. is_cached() later trusts that record plus the
 * file's size. The index file is the shared state, and index_lock guards its read-change-write
 * cycle within this process.
 */
#include "samples/sample_library.h"

#include "foundation/console.h"
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/https_request.h"
#include "foundation/json_writer.h"
#include "foundation/keyed_hash.h"
#include "foundation/part_files.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <mutex>
#include <system_error>
#include <unordered_set>

namespace tarkel::samples {
namespace {

// A SHA-256 digest is 32 bytes, written as two hexadecimal digits each.
constexpr std::size_t TOKEN_DIGITS = 64;

// Upper-case A to F is refused because digests are compared as plain text further on, so a token
// must have one spelling.
bool is_token_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Where the token's point stands in `name`, when it carries one: a point, exactly 64 token digits,
// then the last point with at least one character behind it.
std::optional<std::size_t> token_point(std::string_view name) {
    const std::size_t last_point = name.rfind('.');
    if (last_point == std::string_view::npos || last_point + 1 == name.size()) return std::nullopt;
    // The subtraction below is unsigned and would wrap for a short name. At the smallest accepted
    // value, 65, the token's point is the first character of the name.
    if (last_point < TOKEN_DIGITS + 1) return std::nullopt;
    // For Kit.<token>.flac the last point stands at 68, so the token's point must stand at 68 - 64
    // - 1 = 3.
    const std::size_t point = last_point - TOKEN_DIGITS - 1;
    if (name[point] != '.') return std::nullopt;
    for (std::size_t i = point + 1; i < last_point; ++i)
        if (!is_token_digit(name[i])) return std::nullopt;
    return point;
}

}  // namespace

const std::string_view DEFAULT_BASE_URL = TARKEL_SAMPLE_BASE_URL;

// Cuts out the token's point and its 64 digits but leaves the extension's point, which then joins
// the two halves. With the point at 3, "Kit" is kept and the rest resumes at 3 + 1 + 64 = 68 with
// ".flac".
std::string strip_hash_token(std::string_view name) {
    const auto point = token_point(name);
    if (!point) return std::string(name);
    std::string stripped(name.substr(0, *point));
    stripped += name.substr(*point + 1 + TOKEN_DIGITS);
    return stripped;
}

std::optional<std::string> hash_token_of(std::string_view name) {
    const auto point = token_point(name);
    if (!point) return std::nullopt;
    return std::string(name.substr(*point + 1, TOKEN_DIGITS));
}

// Only a name with an extension yields a token that hash_token_of() finds again: "Kit" becomes
// "Kit.<sha256>", where the last point stands before the digits instead of behind them.
std::string stamped_name(std::string_view name, std::string_view sha256) {
    const std::size_t last_point = name.rfind('.');
    if (last_point == std::string_view::npos) return std::string(name) + "." + std::string(sha256);
    return std::string(name.substr(0, last_point)) + "." + std::string(sha256) + std::string(name.substr(last_point));
}

// A percent sign is encoded like any other reserved byte, so a key that is already percent-encoded
// gets encoded a second time. Slashes stay, which keeps the key's folders as path segments.
std::string _url_for(std::string_view base_url, std::string_view rel_path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url(base_url);
    for (const char c : rel_path) {
        // Plain char may be signed. Without the cast a byte above 127 would be negative and the
        // shift below would index outside HEX.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/') {
            url += c;
        } else {
            url += '%';
            // The high half of the byte comes first: 0xC3 gives 12 and 3, hence "%C3", and a
            // space, 0x20, gives "%20".
            url += HEX[byte >> 4];
            url += HEX[byte & 15];
        }
    }
    return url;
}

// Works on the text alone and never looks at the disk, so a key is judged the same whether or not
// its folders exist.
bool _sane_relpath(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos || path.starts_with('/')) return false;
    // A drive prefix makes a path absolute on Windows; no published key has one anywhere.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    // The bound includes path.size() so that the empty component after a trailing slash is visited
    // too; substr() accepts a start equal to the size.
    for (std::size_t at = 0; at <= path.size();) {
        // min() turns npos into the end of the text for the last component. In "a/.." the second
        // round has at = 2 and end = 4, sees ".." and refuses; otherwise at would become 5 and end
        // the loop.
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view component = path.substr(at, end - at);
        if (component == "." || component == "..") return false;
        at = end + 1;
    }
    return true;
}

std::string refused_key_line(std::string_view remote_path) {
    return "[samples] manifest key refused: " + foundation::quoted(remote_path) +
           " (an absolute path, a '..' step or a backslash would leave the sample cache)\n";
}

// Keys that differ just in their token share one cache path, so a new version of a clip replaces
// the old file and the index record tells which one is there. Checking before stripping is enough:
// a stripped name ends in a point and at least one character that is no point, so stripping cannot
// produce "." or "..".
std::optional<std::string> cache_rel_path(std::string_view remote_path) {
    if (!_sane_relpath(remote_path)) return std::nullopt;
    const std::size_t slash = remote_path.rfind('/');
    const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(remote_path.substr(0, name_at)) + strip_hash_token(remote_path.substr(name_at));
}

// ---- the manifest ----

namespace {

void warn(const std::string& line) { foundation::write_err(line + "\n"); }

// Accepts the number in either JSON form, so 1 and 1.0 both pass while 1.5, the text "1" and a
// missing member are refused.
bool is_manifest_version(const foundation::Value* version) {
    if (!version) return false;
    if (version->is_int()) return version->as_int() == MANIFEST_FORMAT_VERSION;
    return version->is_real() && version->as_real() == MANIFEST_FORMAT_VERSION;
}

std::string printed(const foundation::Value* value) { return value ? value->literal() : foundation::literal_none(); }

// Whether `path` names a regular file once links are followed; a path that does not lead to one
// (absent, through a non-folder, a dangling or looping link, unrepresentable) is no candidate.
bool is_regular_candidate(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A missing file ends in false whether status() reports it through the error code or through
    // the file type.
    if (!error) return std::filesystem::is_regular_file(status);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == std::errc::too_many_symbolic_link_levels || error == std::errc::filename_too_long ||
        error == std::errc::invalid_argument)
        return false;
    // Carries the examined path along, since load_manifest() takes the name for its warning from
    // path1().
    throw std::filesystem::filesystem_error("cannot examine", path, error);
}

}  // namespace

// Throws at the first bad entry, so a caller gets either the complete list or nothing. A repeated
// key is validated again before it is dropped.
Manifest parse_manifest(std::string_view text) {
    const foundation::Value root = foundation::parse_json(text);
    if (!root.is_object()) throw ManifestError("manifest root is not an object");
    const foundation::Value* version = root.get("format_version");
    if (!is_manifest_version(version)) throw ManifestError("unsupported manifest format_version: " + printed(version));
    Manifest entries;
    const foundation::Value* files = root.get("files");
    if (!files) return entries;
    if (!files->is_array()) throw ManifestError("manifest files is not a list");
    std::unordered_set<std::string, foundation::KeyedHash, std::equal_to<>> seen;
    for (const foundation::Value& element : files->as_array()) {
        // The type test must come first: as_text() is reached just for text elements.
        if (!element.is_text() || !_sane_relpath(element.as_text()))
            throw ManifestError("malformed manifest entry: " + element.literal());
        const std::string& key = element.as_text();
        const std::size_t slash = key.rfind('/');
        // The token is looked for in the last component alone; a folder name that carries one does
        // not help the file.
        const auto token =
            hash_token_of(slash == std::string::npos ? std::string_view(key) : std::string_view(key).substr(slash + 1));
        if (!token) throw ManifestError("manifest entry without hash token: " + foundation::quoted(key));
        // insert() reports false for a key already seen, so the vector keeps first occurrences in
        // document order: A, B, A gives A, B.
        if (seen.insert(key).second) entries.emplace_back(key, RemoteSample(key, *token));
    }
    return entries;
}

// Candidates are tried in order, so a manifest beside the program wins over one at the source
// root. A failure other than absence on the first candidate throws before the second is looked at.
std::optional<std::filesystem::path> manifest_path(const foundation::ShippedFolders& folders) {
    std::vector<std::filesystem::path> candidates;
    if (folders.program_dir) candidates.push_back(*folders.program_dir / MANIFEST_NAME);
    candidates.push_back(folders.source_root / MANIFEST_NAME);
    for (const auto& candidate : candidates)
        if (is_regular_candidate(candidate)) return candidate;
    return std::nullopt;
}

std::optional<std::filesystem::path> manifest_path() { return manifest_path(foundation::shipped_folders()); }

Manifest load_manifest(const foundation::ShippedFolders& folders) {
    // Every failure but absence warns and gives the empty manifest: the Samples menu is built
    // while the window is made, so nothing here may end the start-up.
    std::optional<std::filesystem::path> path;
    // Gives every failure below the same outcome, one warning line and an empty manifest, so each
    // handler can simply return it.
    const auto unusable = [&](const std::filesystem::path& where, const std::string& why) {
        warn("ignoring unusable " + where.string() + ": " + why);
        return Manifest();
    };
    try {
        // Has a try block of its own because `path` is still unset if this throws; the warning
        // must then name the path held by the error.
        path = manifest_path(folders);
    } catch (const std::filesystem::filesystem_error& error) {
        return unusable(error.path1(), error.code().message());
    }
    if (!path) return {};  // "no manifest found": information only, written nowhere
    try {
        const std::string text = foundation::read_regular_file(*path, foundation::SIDECAR_MAX_BYTES);
        std::size_t bad = 0;
        if (!foundation::is_valid_utf8(text, &bad))
            return unusable(*path, "invalid UTF-8 at byte " + std::to_string(bad));
        return parse_manifest(text);
    } catch (const std::filesystem::filesystem_error& error) {
        return unusable(*path, error.code().message());
    } catch (const foundation::FileRefusedError& error) {
        return unusable(*path, error.reason());
    } catch (const foundation::JsonSyntaxError& error) {
        return unusable(*path, error.what());
    } catch (const ManifestError& error) {
        return unusable(*path, error.what());
    }
}

Manifest load_manifest() { return load_manifest(foundation::shipped_folders()); }

// ---- the cache and its index ----

namespace {

std::mutex index_lock;  // serialises every _record_in_index of the process

// A true result is what allows callers to use as_text() on "sha256" and as_int() on "bytes"
// without testing again.
bool is_index_record(const foundation::Value& value) {
    if (!value.is_object()) return false;
    const foundation::Value* sha256 = value.get("sha256");
    const foundation::Value* bytes = value.get("bytes");
    return sha256 && sha256->is_text() && bytes && bytes->is_int();
}

// `value` with the members of every record sorted by key, code point order being the byte order
// of UTF-8.
foundation::Value sorted(const foundation::Value& value) {
    // An array's order is data and stays; just the objects inside its items are sorted.
    if (value.is_array()) {
        foundation::Value::Array items;
        for (const auto& item : value.as_array()) items.push_back(sorted(item));
        return items;
    }
    if (!value.is_object()) return value;
    // Sorts pointers into `value` rather than copies of whole subtrees; they stay valid because
    // `value` is not changed meanwhile.
    std::vector<const foundation::Object::Member*> members;
    for (const auto& member : value.as_object()) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    foundation::Object out;
    for (const auto* member : members) out.set(member->first, sorted(member->second));
    return out;
}

}  // namespace

std::filesystem::path cache_dir() { return foundation::user_data_dir() / "sample_audio"; }

// An empty index is a normal answer: each clip then counts as not cached, even if its file is
// present, until a transfer records it again.
CacheIndex load_index(const std::filesystem::path& cache) {
    CacheIndex index;
    foundation::Value root;
    try {
        const std::string text = foundation::read_regular_file(cache / INDEX_NAME, foundation::SIDECAR_MAX_BYTES);
        if (!foundation::is_valid_utf8(text)) return index;
        root = foundation::parse_json(text);
    } catch (const std::filesystem::filesystem_error&) {
        return index;
    } catch (const foundation::FileRefusedError&) {
        return index;
    } catch (const foundation::JsonSyntaxError&) {
        return index;
    }
    if (!root.is_object()) return index;
    // A malformed record is dropped alone and its neighbours survive, unlike in parse_manifest().
    // As _record_in_index() writes back what it loaded, the dropped member also disappears from
    // the file at the next recording.
    for (const auto& [key, value] : root.as_object())
        if (is_index_record(value)) index.set(key, value);
    return index;
}

void _record_in_index(const std::filesystem::path& cache, const std::string& rel_path, const std::string& sha256,
                      std::uint64_t n_bytes) {
    // Must be held from the load to the write. Otherwise two threads could both load an index
    // without the other's clip, and the later write would erase the earlier record. Other
    // processes are not held off by it.
    const std::lock_guard lock(index_lock);
    CacheIndex index = load_index(cache);
    foundation::Object record;
    record.set("sha256", sha256);
    record.set("bytes", static_cast<std::int64_t>(n_bytes));
    // Replaces the whole record of this path, including other members an older one may have held.
    index.set(rel_path, std::move(record));
    std::string text = foundation::json_document(sorted(index));
    if (text.ends_with('\n')) text.pop_back();
    foundation::write_file_atomically(cache / INDEX_NAME, text);
}

// The index is the caller's snapshot, so a clip recorded after it was loaded still gives false
// until load_index() is called again.
bool is_cached(const RemoteSample& entry, const std::filesystem::path& cache, const CacheIndex& index) {
    const auto rel = cache_rel_path(entry.path());
    if (!rel) return false;
    const foundation::Value* record = index.find(*rel);
    // The record's form is tested again because `index` may come from elsewhere than load_index(),
    // and as_text() and as_int() below depend on it.
    if (!record || !is_index_record(*record) || record->get("sha256")->as_text() != entry.sha256()) return false;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(cache / *rel, error);
    // The error must be tested as well as the size: a failed file_size() returns the largest
    // uintmax_t, which is also what a recorded "bytes" of -1 becomes in the cast.
    return !error && size == static_cast<std::uintmax_t>(record->get("bytes")->as_int());
}

// ---- transfers ----

namespace {

// Where a transfer of `entry` lands; a key from elsewhere than the parsed manifest is checked
// again, so nothing can be written outside the cache.
std::pair<std::string, std::filesystem::path> destination_of(const RemoteSample& entry,
                                                             const std::filesystem::path& cache,
                                                             const std::string& refusal) {
    const auto rel = cache_rel_path(entry.path());
    if (!rel) throw SampleDownloadError(refusal + "the key would leave the sample cache");
    const std::filesystem::path dest = cache / *rel;
    // Has to precede both the sweep and the caller's temporary sibling, which lie in this folder.
    // Both callers run it outside their try blocks, so a failure here reaches their caller as a
    // filesystem_error.
    std::filesystem::create_directories(dest.parent_path());
    // What a process killed mid-transfer left; the index's own sibling lies at the top.
    foundation::sweep_stale_parts(dest.parent_path());
    // For a clip at the top of the cache the sweep above already covered this folder.
    if (dest.parent_path() != cache) foundation::sweep_stale_parts(cache);
    return {*rel, dest};
}

// Nineteen digits are at most 9999999999999999999, below the 64-bit limit of 18446744073709551615,
// so stoull() cannot overflow and throw. The digit test matters as well, since stoull() on its own
// would accept a sign or trailing text.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    const std::string_view digits = foundation::strip(text);
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoull(std::string(digits));
}

}  // namespace

std::optional<std::uint64_t> content_length(const RemoteSample& entry, std::string_view base_url,
                                            std::chrono::milliseconds timeout, const foundation::JobControl& control) {
    // Only a progress total rests on the answer, so no failure may end the caller's batch.
    try {
        const auto response = foundation::HttpsResponse::open(
            {.url = _url_for(base_url, entry.path()), .head = true, .timeout = timeout, .stop = control.stop_token()});
        const auto value = response->header("Content-Length");
        return value ? whole_number(*value) : std::nullopt;
    } catch (const std::exception&) {  // tarkel::Cancelled too
        return std::nullopt;
    }
}

// The destination stays untouched until commit(), so each failure before that point leaves an
// earlier copy usable. Network, file and cancel errors are translated into this library's own
// types; the errors thrown by the two callbacks already have the right type and match none of the
// handlers.
std::filesystem::path download(const RemoteSample& entry, const std::filesystem::path& cache, std::string_view base_url,
                               const foundation::JobControl& control, std::chrono::milliseconds timeout,
                               std::uint64_t max_bytes, foundation::SpeedFloor floor) {
    const std::string failed = "download failed for " + entry.path() + ": ";
    const auto [rel, dest] = destination_of(entry, cache, failed);
    const auto file_failure = [&](const std::filesystem::filesystem_error& error) {
        return SampleDownloadError(failed + error.code().message());
    };
    // Optional so that it can be constructed inside a try block and still outlive it, for the body
    // callback and the commit.
    std::optional<foundation::TemporarySibling> part;
    try {
        part.emplace(dest, 0644);
    } catch (const std::filesystem::filesystem_error& error) {
        throw file_failure(error);
    }
    foundation::Sha256 hasher;
    std::uint64_t n_read = 0;
    // Shared by the two callbacks: the one for the answer's headers may lower it before the one
    // for the body first compares against it.
    std::uint64_t bound = max_bytes;
    try {
        foundation::https_get(
            {.url = _url_for(base_url, entry.path()), .timeout = timeout, .floor = floor, .stop = control.stop_token()},
            [&](std::string_view piece) {
                // Tested before writing, so the piece that would cross the bound never reaches the
                // disk. With a bound of 100 and 90 bytes read, a piece of 10 passes and one of 11
                // stops the transfer.
                if (n_read + piece.size() > bound)
                    throw SampleDownloadError(failed + "larger than " + std::to_string(bound) + " bytes; stopped");
                part->write(piece);
                // Hashes the same piece that was just written, so the file need not be read back
                // for the check.
                hasher.update(piece);
                n_read += piece.size();
                control.progress(TRANSFER_STAGE, static_cast<std::int64_t>(n_read), 0);
            },
            [&](const foundation::HttpsResponse& response) {
                // The answer may only lower the bound: a length above it is refused before a byte
                // is written, as is one too long to count.
                const auto announced = response.header("Content-Length");
                if (!announced) return;
                const std::string_view digits = foundation::strip(*announced);
                // An unreadable length is ignored rather than refused; max_bytes then remains the
                // bound.
                if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return;
                const auto length = whole_number(digits);
                // The text is known to be all digits here, so an empty result means more than 19
                // of them. A length equal to max_bytes is accepted.
                if (!length || *length > max_bytes)
                    throw SampleDownloadError(failed + std::string(digits) + " bytes announced, larger than " +
                                              std::to_string(max_bytes) + " bytes; refused");
                // Stops a body longer than announced. One that ends early passes this bound and is
                // left to the digest comparison.
                bound = *length;
            });
    } catch (const foundation::HttpsError& error) {
        // Only a 404 marks the clip as not found; other statuses, such as 500, say nothing about
        // whether it still exists.
        if (error.kind() == foundation::HttpsError::Kind::http_status)
            throw SampleDownloadError(failed + "HTTP " + std::to_string(error.status()), error.status() == 404);
        throw SampleDownloadError(failed + error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        throw file_failure(error);
    } catch (const Cancelled&) {
        throw SampleDownloadCancelled();
    }
    // Must come before commit(), or wrong bytes would replace a good copy.
    if (hasher.hex() != entry.sha256())
        throw SampleDownloadError(
            "integrity check failed for " + entry.path() + " (" + std::to_string(n_read) + " bytes received)", true);
    try {
        part->commit();
    } catch (const std::filesystem::filesystem_error& error) {
        throw file_failure(error);
    }
    // Recorded last on purpose: if the process ends between commit and here, the old record's
    // digest does not match a new version and is_cached() asks for another transfer. In the
    // reverse order the index could vouch for an old file that happens to have the same size.
    _record_in_index(cache, rel, entry.sha256(), n_read);
    // "sample cached: <key> -> <rel> (<n> bytes)" is information, written nowhere.
    return dest;
}

// Reads the source once and hashes exactly the bytes it copies, so a source that changes during
// the copy is caught by the digest comparison.
std::filesystem::path adopt(const std::filesystem::path& source, const RemoteSample& entry,
                            const std::filesystem::path& cache, const foundation::JobControl& control) {
    const std::string failed = "could not copy " + source.string() + ": ";
    const auto [rel, dest] = destination_of(entry, cache, failed);
    // Takes the error number as an argument, so errno is read before the message is built; the
    // library calls that build it might change errno.
    const auto fail = [&](int error) { return SampleDownloadError(failed + std::generic_category().message(error)); };
    // O_CLOEXEC keeps the descriptor from leaking into a program the process starts meanwhile.
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(errno);
    // Closes the descriptor on each way out, including the exceptions thrown from the loop.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* held) {
        ::close(*held);
        delete held;
    });
    std::optional<foundation::TemporarySibling> part;
    try {
        part.emplace(dest, 0644);
    } catch (const std::filesystem::filesystem_error& error) {
        throw fail(error.code().value());
    }
    foundation::Sha256 hasher;
    std::uint64_t n_read = 0;
    std::string piece(CHUNK_BYTES, '\0');
    for (;;) {
        // Looked at before each read, so at most one piece of CHUNK_BYTES is handled after a stop
        // is requested.
        if (control.stop_requested()) throw SampleDownloadCancelled();
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        // A signal interrupted the read before any data came; nothing is lost, and the retry
        // passes the stop check again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fail(errno);
        if (got == 0) break;
        // A read may return less than asked, and the rest of the buffer then still holds older
        // bytes, so just the first `got` count.
        const std::string_view chunk(piece.data(), static_cast<std::size_t>(got));
        try {
            part->write(chunk);
        } catch (const std::filesystem::filesystem_error& error) {
            throw fail(error.code().value());
        }
        hasher.update(chunk);
        n_read += chunk.size();
        control.progress(TRANSFER_STAGE, static_cast<std::int64_t>(n_read), 0);
    }
    // An empty source arrives here too, with the digest of no bytes, and is judged by the same
    // comparison.
    if (hasher.hex() != entry.sha256()) throw SampleDownloadError(source.string() + " does not match " + entry.path());
    part->commit();
    _record_in_index(cache, rel, entry.sha256(), n_read);
    // "sample cached: <key> -> <rel> (from <source>)" is information, written nowhere.
    return dest;
}

}  // namespace tarkel::samples
