#pragma once
// The compiling back end's code cache: the native code of WebAssembly functions, kept between
// processes in one folder per user, so that a later process loading the same module takes the
// code from there instead of compiling it again.
//
// Every entry is a file named after the SHA-256 of its key. The key is a text naming everything
// the code depends on (the module's bytes by their digest, the engine, the processor, metering,
// the compiler's own version, the piece of the module); the back end builds it, this file only
// stores and finds what is under it. An entry is data from the user's folder that gets executed,
// so it is trusted only whole: its header carries the full key and a SHA-256 of the rest of the
// file, and an entry that is truncated, fails that checksum or holds another key is ignored (the
// next store replaces it). Entries are written to a temporary sibling and renamed into place,
// so two processes filling the cache at once never see half an entry.
//
// The folder is made with mode 0700 on the first store, and again should it vanish while the
// process runs. Since its entries get executed, the folder is used only if it is this user's own:
// a real folder (no link) owned by the effective user, which the cache makes private (0700) if it
// is not. A folder that fails this, or an entry that is not the user's own and private, is never
// read. The folder holds at most `max_bytes`: past that the entries used longest ago are removed
// (a load marks an entry as used). Writing can fail (read-only home, full disk, a folder of
// someone else's): the first failure of a cache object writes the one line
// "[wasm] code cache not written: <reason>" and the object stops writing; loads go on unless the
// folder itself was refused.
//
// C++17, so that the compiler (a C++17 file) uses it directly.
//
//     CodeCache cache(folder);
//     if (auto code = cache.load(key)) return link(*code);
//     const std::string code = compile();
//     cache.store(key, code);
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace wasm_rt::backend {

class CodeCache {
public:
    static constexpr std::uint64_t DEFAULT_MAX_BYTES = std::uint64_t{256} << 20;

    /// A cache in `folder`, which need not exist yet.
    explicit CodeCache(std::filesystem::path folder, std::uint64_t max_bytes = DEFAULT_MAX_BYTES);
    CodeCache(const CodeCache&) = delete;
    CodeCache& operator=(const CodeCache&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    /// The payload stored under `key`, or none: no entry, or one that is damaged or holds another
    /// key. Never throws for the file system's failures. Any thread.
    std::optional<std::string> load(const std::string& key) const;

    /// Whether an entry for `key` is there, by a quick look at the folder that checks nothing of
    /// its content: load() has the last word. Any thread.
    bool holds(const std::string& key) const;

    /// Keeps `payload` under `key`, replacing whatever entry is there. Never throws for the file
    /// system's failures (see the log line above). Any thread.
    void store(const std::string& key, const std::string& payload);

    /// Removes the entry of `key`, if any: for code that passed its checks but that the linker
    /// still refused. Any thread.
    void drop(const std::string& key);

    /// The file that holds the entry of `key`, whether or not it exists.
    std::filesystem::path entry_path(const std::string& key) const;

private:
    enum Trust : int { unknown, trusted, refused };

    /// Whether the folder may be used, deciding it on the first look that finds the folder; with
    /// `make`, a missing folder is made first. A refusal is logged once and lasts.
    bool usable(bool make) const;
    /// Makes the folder (and those above it) and checks it; the reason it may not be used, or none.
    std::optional<std::string> make_folder() const;
    /// The reason the existing folder may not be used, or none; a folder of the user's own is
    /// made private on the way.
    std::optional<std::string> folder_refusal() const;
    /// Stops both reading and writing for good, with the log line.
    void refuse(const std::string& reason) const;
    void write_entry(const std::string& key, const std::string& payload);
    void prune();
    void give_up(const std::string& reason) const;

    std::filesystem::path folder_;
    std::uint64_t max_bytes_;
    mutable std::atomic<bool> writing_{true};
    mutable std::atomic<int> trust_{unknown};
    mutable std::mutex trust_mutex_;  // held while the folder is looked at and trust_ decided
    std::mutex mutex_;                // guards the fields below: the bookkeeping of pruning, once per so many bytes
    bool pruned_ = false;
    std::uint64_t stored_since_prune_ = 0;
};

/// The SHA-256 of `size` bytes at `data`, as 64 hexadecimal digits.
std::string content_digest(const void* data, std::size_t size);

/// Writes the cache's one line "[wasm] code cache not written: <reason>" to standard error.
void report_unwritten(const std::string& reason);

}  // namespace wasm_rt::backend
