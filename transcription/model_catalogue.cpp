/*
 * Finds the file for a speech model name and hands it on once its SHA-1 matches the catalogue,
 * downloading it when no local copy exists. A name becomes a catalogue row through _model_row, the
 * row's file is looked for in the shipped folders and then in the per-user one, and
 * _verified_model_file chooses between using, refusing and fetching it. The catalogue, the
 * download speed floor and the digests already computed are shared between threads, each under its
 * own mutex. Those mutexes are held for short copies and lookups, not while a file is hashed or
 * downloaded.
 */
#include "transcription/model_catalogue.h"

#include "foundation/digest.h"
#include "foundation/https_download.h"
#include "foundation/part_files.h"
#include "foundation/release_channel.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "transcription/speech_engine.h"
#include "transcription/transcription.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

namespace tarkel::transcription {
namespace {

// The model files and the SHA-1 digests that the engine's own source publishes for them (the
// "Available models" table of whisper.cpp/models/README.md in the pinned package). "large" and
// "turbo" are aliases of large-v3 and large-v3-turbo. The distilled models have no published
// file of this kind, so they are not offered.
CatalogueRow row(const char* name, const char* file_name, const char* sha1) {
    // row("turbo", "large-v3-turbo", …) gives the file "ggml-large-v3-turbo.bin" and the path
    // "resolve/main/ggml-large-v3-turbo.bin". An alias shares its file with the full name, so one
    // copy on disk serves both.
    const std::string file = std::string("ggml-") + file_name + ".bin";
    return {name, file, "resolve/main/" + file, sha1};
}

// Order matters: available_models() keeps the first name it meets for a file, so a full name has
// to stand before its alias. These 14 rows name 12 files, and "large" and "turbo" are the names
// left out of that list.
std::vector<CatalogueRow> built_in_catalogue() {
    return {
        row("tiny.en", "tiny.en", "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"),
        row("tiny", "tiny", "bd577a113a864445d4c299885e0cb97d4ba92b5f"),
        row("base.en", "base.en", "137c40403d78fd54d454da0f9bd998f78703390c"),
        row("base", "base", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"),
        row("small.en", "small.en", "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"),
        row("small", "small", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"),
        row("medium.en", "medium.en", "8c30f0e44ce9560643ebd10bbe50cd20eafd3723"),
        row("medium", "medium", "fd9727b6e1217c2f614f9b698455c4ffd82463b4"),
        row("large-v1", "large-v1", "b1caaf735c4cc1429223d5a74f0f4d0b9b59a299"),
        row("large-v2", "large-v2", "0f4c8e34f21cf1a914c59d8b3ce882345ad349d6"),
        row("large-v3", "large-v3", "ad82bf6a9043ceed055076d0fd39f5f186ff8062"),
        row("large", "large-v3", "ad82bf6a9043ceed055076d0fd39f5f186ff8062"),
        row("large-v3-turbo", "large-v3-turbo", "4af2b29d7ec73d781377bfd1758ca957a807e941"),
        row("turbo", "large-v3-turbo", "4af2b29d7ec73d781377bfd1758ca957a807e941"),
    };
}

// The public host of the engine's converted model files.
constexpr std::string_view DEFAULT_MODEL_HOST = "https://huggingface.co/ggerganov/whisper.cpp";
// The bound on one model download: the catalogue's largest model is about 3.1 GB, and a server
// that never ends the body once wrote 22 GB before anyone noticed.
constexpr std::uint64_t MODEL_MAX_BYTES = std::uint64_t{4} << 30;

std::mutex floor_mutex;  // guards model_floor
foundation::SpeedFloor model_floor = foundation::DOWNLOAD_SPEED_FLOOR;

std::mutex catalogue_mutex;  // guards the catalogue in place
// The list is built on the first call and returned by reference to the live object, so a caller
// must hold catalogue_mutex for as long as it uses the result.
std::vector<CatalogueRow>& catalogue() {
    static std::vector<CatalogueRow> rows = built_in_catalogue();
    return rows;
}

// An empty name stands for the default model. The result refers to `storage`, which the caller
// must keep alive as long as the name is in use.
const std::string& name_or_default(std::string_view model_name, std::string& storage) {
    storage = model_name.empty() ? DEFAULT_MODEL() : std::string(model_name);
    return storage;
}

// The error_code overload turns a path that cannot be examined into false instead of an exception.
bool regular_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A relative name with a "." or ".." step could reach outside the models folders.
bool has_dot_step(const std::filesystem::path& step) {
    // An absolute path passes, since it is how a user names a model file of their own. Steps are
    // compared whole: "../x" and "a/./b" are refused, while "a..b" is an ordinary name.
    if (step.is_absolute()) return false;
    for (const auto& part : step)
        if (part == "." || part == "..") return true;
    return false;
}

// ---- digests of files that reach the engine: any thread, under verified_mutex ----

using FileStamp = std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type::rep>;
std::mutex verified_mutex;                        // guards verified_files
std::map<FileStamp, std::string> verified_files;  // file stamp -> the SHA-1 it was found to have

// The stamp is the absolute path, the size and the last write time. A file whose size or time
// changes gets a new key, so it is hashed again instead of matching its old entry. A file that
// cannot be examined has no stamp.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return FileStamp{std::filesystem::absolute(path).string(), size, time.time_since_epoch().count()};
}

// Reads 1 MiB at a time, so a model of several gigabytes never sits in memory whole.
std::optional<std::string> sha1_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    foundation::Sha1 digest;
    std::string chunk(1 << 20, '\0');
    while (in) {
        // The last read usually comes up short and sets the stream's fail state, yet gcount()
        // still tells how much arrived, so those bytes are hashed before the loop ends. A 2.5 MiB
        // file is digested as 1, 1 and 0.5 MiB.
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    // The end of the file also stops the loop, so only bad() tells a read error from a complete
    // read; without this test the digest of a truncated read would pass for the file's own.
    if (in.bad()) return std::nullopt;
    return digest.hex();
}

// The SHA-1 of a regular file, or none when there is none or it cannot be read.
std::optional<std::string> known_sha1(const std::filesystem::path& path) {
    if (!regular_file(path)) return std::nullopt;
    const std::optional<FileStamp> stamp = stamp_of(path);
    if (!stamp) return std::nullopt;
    {
        std::lock_guard lock(verified_mutex);
        if (const auto known = verified_files.find(*stamp); known != verified_files.end()) return known->second;
    }
    // Hashing runs without the lock, so that a long read does not hold up lookups of other files.
    // Two threads may then hash the same file at once; both store their result under the same
    // stamp, which costs time but does no harm.
    const std::optional<std::string> digest = sha1_of(path);
    if (!digest) return std::nullopt;
    std::lock_guard lock(verified_mutex);
    verified_files[*stamp] = *digest;
    return digest;
}

std::string invalid_name(std::string_view model_name) {
    std::string names;
    // model_catalogue() takes catalogue_mutex, which is not recursive, so this must not be called
    // with that mutex held.
    for (const CatalogueRow& row : model_catalogue()) names += (names.empty() ? "" : ", ") + row.name;
    return "Invalid model size '" + std::string(model_name) + "', expected one of: " + names;
}

}  // namespace

// Returns a copy, so callers can walk the rows, or move from them, without the lock while another
// thread installs a new list.
std::vector<CatalogueRow> model_catalogue() {
    std::lock_guard lock(catalogue_mutex);
    return catalogue();
}

// Gives back the former rows, so a caller can put them back later. The remembered digests need no
// reset, as they belong to files and are compared with the current row on each use.
std::vector<CatalogueRow> install_model_catalogue(std::vector<CatalogueRow> rows) {
    std::lock_guard lock(catalogue_mutex);
    return std::exchange(catalogue(), std::move(rows));
}

// fetch_model copies the floor when it starts, so a change reaches later downloads and not one
// already running.
foundation::SpeedFloor install_model_speed_floor(foundation::SpeedFloor floor) {
    std::lock_guard lock(floor_mutex);
    return std::exchange(model_floor, floor);
}

std::vector<std::string> available_models() {
    // With no engine installed a fixed list of plain names is given, and the catalogue is not
    // consulted; _model_row finds no row in that state either.
    if (!installed_speech_engine()) return {"tiny", "base", "small", "medium", "large-v3"};
    std::vector<std::string> names;
    std::vector<std::string> files;
    for (const CatalogueRow& row : model_catalogue()) {
        // Rows are told apart by file and not by name, so an alias does not list the same model
        // twice.
        if (std::find(files.begin(), files.end(), row.file) != files.end()) continue;
        files.push_back(row.file);
        names.push_back(row.name);
    }
    return names;
}

std::optional<CatalogueRow> _model_row(std::string_view model_name) {
    if (!installed_speech_engine()) return std::nullopt;
    // The loop runs over a temporary copy of the catalogue, so moving the row out leaves the
    // shared list untouched.
    for (CatalogueRow& row : model_catalogue())
        if (row.name == model_name) return std::move(row);
    return std::nullopt;
}

std::optional<std::filesystem::path> bundled_model_dir(std::string_view model_name,
                                                       const foundation::ShippedFolders& folders) {
    std::string storage;
    const std::string& name = name_or_default(model_name, storage);
    // A catalogue name is looked up by its row's file name, so "large" looks for
    // "ggml-large-v3.bin". Any other name is taken as a path itself, which lets a user's own file
    // be named.
    const std::optional<CatalogueRow> row = _model_row(name);
    const std::filesystem::path step = row ? std::filesystem::path(row->file) : std::filesystem::path(name);
    if (name.empty() || has_dot_step(step)) return std::nullopt;
    std::vector<std::filesystem::path> bases;
    if (folders.program_dir) bases.push_back(*folders.program_dir);
    // The program's folder is searched before the source tree, and the source tree is added only
    // when it is a different folder or the only one.
    if (bases.empty() || folders.source_root != bases.front()) bases.push_back(folders.source_root);
    for (const auto& base : bases) {
        // Joining an absolute `step` replaces everything before it, so a model given by its full
        // path is tested at that very path, whatever the base.
        const std::filesystem::path candidate = base / _BUNDLED_MODEL_DIRNAME / step;
        if (regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> bundled_model_dir(std::string_view model_name) {
    try {
        return bundled_model_dir(model_name, foundation::shipped_folders());
    } catch (const std::exception&) {
        return std::nullopt;  // neither base can be found: nothing is shipped
    }
}

std::filesystem::path models_dir() { return foundation::user_data_dir() / _BUNDLED_MODEL_DIRNAME; }

bool _cached_under(const std::filesystem::path& root, const CatalogueRow& row) {
    return !row.file.empty() && regular_file(root / row.file);
}

// Only the file's presence is tested and no digest is computed, which keeps the call cheap. A true
// answer therefore does not promise that _verified_model_file will accept the file.
bool model_is_local(std::string_view model_name) {
    if (bundled_model_dir(model_name)) return true;
    const std::optional<CatalogueRow> row = _model_row(model_name);
    if (!row) return false;
    try {
        return _cached_under(models_dir(), *row);
    } catch (const std::exception&) {
        return false;  // no per-user folder: nothing was downloaded
    }
}

std::string model_download_root(std::string_view) { return models_dir().string(); }

std::string model_source(std::string_view model_name) {
    // A shipped file is given by its absolute path; otherwise the bare name is returned, even when
    // a downloaded copy lies in the per-user folder.
    if (const auto shipped = bundled_model_dir(model_name)) return std::filesystem::absolute(*shipped).string();
    std::string storage;
    return name_or_default(model_name, storage);
}

std::string speech_model_host() {
    std::string host(foundation::strip(foundation::stored_general_setting("speech_model_host").value_or("")));
    // A setting that is missing, empty or only white space means the default host. Trailing
    // slashes are then taken off because fetch_model puts its own "/" between host and path.
    if (host.empty()) host = DEFAULT_MODEL_HOST;
    while (host.ends_with('/')) host.pop_back();
    return host;
}

std::filesystem::path fetch_model(const CatalogueRow& row, const foundation::JobControl& control) {
    const std::filesystem::path folder = models_dir();
    std::filesystem::create_directories(folder);
    foundation::sweep_stale_parts(folder);  // what a process killed mid-download left
    const std::filesystem::path target = folder / row.file;
    // The floor is copied under its lock and the lock released before the download, which would
    // otherwise block install_model_speed_floor until it ended.
    foundation::SpeedFloor floor;
    {
        std::lock_guard lock(floor_mutex);
        floor = model_floor;
    }
    // The row's SHA-1 goes along as the expected digest, and the size bound of 4 << 30 is
    // 4,294,967,296 bytes, which leaves room above the largest model.
    foundation::https_download({.url = speech_model_host() + "/" + row.path,
                                .digest = foundation::ExpectedDigest{foundation::DigestAlgorithm::sha1, row.sha1},
                                .max_bytes = MODEL_MAX_BYTES,
                                .extra_ca_file = std::nullopt,
                                .floor = floor},
                               target, control);
    // Recording the digest now spares the next known_sha1() call from reading the whole file
    // again. This relies on https_download returning normally only for a body that matched the
    // expected digest. If the stamp cannot be taken, the file is simply hashed at its next use.
    if (const auto stamp = stamp_of(target)) {
        std::lock_guard lock(verified_mutex);
        verified_files[*stamp] = row.sha1;
    }
    return target;
}

std::filesystem::path _verified_model_file(std::string_view model_name, const foundation::JobControl& control) {
    std::string storage;
    const std::string& name = name_or_default(model_name, storage);
    const std::optional<CatalogueRow> row = _model_row(name);
    // A name without a row has no published digest to compare with, so a file found for it is
    // returned unchecked; when there is none, the error lists the catalogue's names.
    if (!row) {
        if (const auto own = bundled_model_dir(name)) return *own;
        throw TranscriptionError(invalid_name(name));
    }
    std::vector<std::filesystem::path> local;
    if (auto shipped = bundled_model_dir(name)) local.push_back(std::move(*shipped));
    // This path is added whether or not the file exists: known_sha1 gives none for a missing file,
    // and the loop passes over it.
    local.push_back(models_dir() / row->file);
    std::optional<std::filesystem::path> other_build;
    for (const auto& file : local) {
        const std::optional<std::string> digest = known_sha1(file);
        if (digest == row->sha1) return file;
        // A differing file does not end the search. If the shipped copy is another build but the
        // per-user one matches, the matching one is returned and no error is raised; only the
        // first differing file is kept for the message.
        if (digest && !other_build) other_build = file;
    }
    // A file under the model's name that is some other build is the user's own (a fine-tune, a
    // quantised copy): a download would overwrite it, and offline it only fails on the host.
    if (other_build)
        throw ForeignModelFile(other_build->string() + " is not the published " + foundation::quoted(name) +
                                   " (SHA-1 differs); remove it or give it with --model /abs/path",
                               *other_build, name);
    // Reached only when no candidate gave a digest, that is, when each was missing or could not be
    // read.
    return fetch_model(*row, control);
}

}  // namespace tarkel::transcription
