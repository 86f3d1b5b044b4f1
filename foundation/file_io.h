#pragma once
#include "foundation/error.h"  // FileRefusedError's base

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkel::foundation {

/// The whole file as bytes. Throws std::filesystem::filesystem_error ("cannot read", the path and
/// the system's reason) for a folder, a file that cannot be opened, or a failed read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

/// A file read_regular_file would not read: its message is the path, ": " and the reason, "not a
/// regular file" or "larger than <cap>" (the cap in MiB when whole, else in bytes).
class FileRefusedError : public Error {
public:
    FileRefusedError(const std::filesystem::path& path, std::string reason)
        : Error(path.string() + ": " + reason), reason_(std::move(reason)) {}
    /// The reason alone, for messages that name the file themselves.
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

/// The cap of read_regular_file for the files that lie beside a recording or a kit (label and
/// transcript sidecars, microphone geometry): theirs are a few kilobytes, and an uncapped read of
/// one linked to an endless source grew the process by gigabytes.
inline constexpr std::uint64_t SIDECAR_MAX_BYTES = std::uint64_t{64} << 20;

/// The cap of a recording's transcript sidecar: eight hours of talk take under a megabyte, and
/// the transcription window shows a section's text whole, where one of 63 MB held it 15 s.
inline constexpr std::uint64_t TRANSCRIPT_MAX_BYTES = std::uint64_t{4} << 20;

/// The cap of a kit's DoA sidecars (its doa_mic_array.json and its camera calibration): a board
/// of at most 16 microphones, or one camera's intrinsics, takes a few kilobytes to describe, and a
/// 1.8 MB description once cost the window's start 1.8 s and 435 MB.
inline constexpr std::uint64_t KIT_SIDECAR_MAX_BYTES = std::uint64_t{1} << 20;

/// FileRefusedError's reason for a file past `max_bytes`: "larger than <cap>", the cap in MiB when
/// whole, else in bytes.
[[nodiscard]] std::string larger_than(std::uint64_t max_bytes);

/// Like read_file, for files that lie beside a recording or a kit and are read on the way to
/// something else: only a regular file (checked on the descriptor opened without blocking, so a
/// FIFO never stalls the caller) of at most `max_bytes`, else FileRefusedError; a device, a FIFO or
/// a file linked to /dev/zero is never read. Other failures as read_file.
[[nodiscard]] std::string read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

/// read_regular_file a block at a time, for a reader that keeps only part of what it reads:
/// `on_block` gets the bytes in file order, at most 64 KiB a call. Refuses and fails as
/// read_regular_file, the size before the first block; what `on_block` throws ends the read.
void read_regular_file_blocks(const std::filesystem::path& path, std::uint64_t max_bytes,
                              const std::function<void(std::string_view block)>& on_block);

/// A new file beside `target` that becomes the target only by commit(), so a reader never sees a
/// half-written file and a failed write leaves an existing target untouched. It is created
/// exclusively under a name of its own in the target's folder ("<target>.<pid>-<start time>-<6
/// random letters>.part", as mkstemp makes one), so runs writing one target at the same time never
/// share it: the target is always one whole run's file. Removed with the object unless committed;
/// one whose writer was killed goes when the next one is made in that folder (part_files.h).
/// Creates no folder. Every failure names the target, the file the user asked for.
///
///     TemporarySibling file(path);
///     file.write(bytes);   // or hand file.fd() to a library that writes through a descriptor
///     file.commit();
class TemporarySibling {
public:
    /// `mode`: the permissions it is created with, less the umask. Throws
    /// std::filesystem::filesystem_error "cannot write" with the target's path and the reason.
    explicit TemporarySibling(const std::filesystem::path& target, unsigned mode = 0666);
    ~TemporarySibling();
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;

    /// The open descriptor, for writing; -1 once committed.
    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    /// Writes all of `bytes`. Throws filesystem_error "cannot write".
    void write(std::string_view bytes);
    /// Gives the file the permission bits of the target it will replace, when there is one, so a
    /// file written again keeps the mode its owner gave it. Throws filesystem_error "cannot write".
    void keep_target_mode();
    /// Flushes the file to the disk, closes it (reporting a write the system deferred), renames it
    /// onto the target and flushes the folder, so that once it returns the new file survives a
    /// power cut. Throws filesystem_error "cannot write" or "cannot replace", each with the target
    /// and its own reason; the sibling is removed then.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

/// Writes `bytes` to `path` through a TemporarySibling. Throws what it throws.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// A byte-for-byte copy of `source` that becomes `target` only once whole and flushed
/// (TemporarySibling), with the source's permission bits and access and modification times.
/// Throws filesystem_error "cannot read" (the source) or as TemporarySibling.
void copy_file_keeping_times(const std::filesystem::path& source, const std::filesystem::path& target);

/// How move_file renames: returns 0 or sets errno, as rename(2). A seam for tests.
using RenameCall = int (*)(const char* from, const char* to);

/// Moves `from` to `to`: a rename where one can be, else (the two on different file systems,
/// EXDEV) a copy_file_keeping_times, then the removal of `from`, so the file is never lost on the
/// way. Throws filesystem_error with the failing path; `from` stays when the copy fails.
void move_file(const std::filesystem::path& from, const std::filesystem::path& to, RenameCall rename = ::rename);

/// Whether `a` and `b` name one file: the same device and inode when both exist, else the same
/// path once each is made absolute with its existing part resolved (links, "." and ".."). What a
/// program that writes `b` from `a` checks before it reads `a`.
[[nodiscard]] bool names_one_file(const std::filesystem::path& a, const std::filesystem::path& b);

/// Makes a write past the file-size limit (ulimit -f) a failed write (EFBIG), told in one line
/// with the old file kept, as on a full disk: by default the signal SIGXFSZ would end the program
/// mid-write with no line said. Called once at the start of each program that writes files.
void fail_writes_past_the_size_limit();

/// The folders a file is about to be written into, made where they are missing and taken back
/// unless kept, so that a run failing after it made them leaves no folder behind: only the folders
/// it made, deepest first, each while it is empty. Declare it before the file's TemporarySibling,
/// whose removal then comes first.
///
///     MadeFolders folders(out.parent_path());
///     TemporarySibling file(out);
///     ...
///     file.commit();
///     folders.keep();
class MadeFolders {
public:
    /// Throws std::filesystem::filesystem_error "cannot create directory" with the folder that
    /// could not be made, having taken back those it made before it.
    explicit MadeFolders(const std::filesystem::path& folder);
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    void keep() noexcept { made_.clear(); }

private:
    void take_back() noexcept;
    std::vector<std::filesystem::path> made_;  // outermost first
};

/// What a read_file failure means to a user, for messages that name the file themselves:
/// "cannot be read" when the file opened but its bytes did not come (a folder, an I/O error),
/// "cannot be opened" otherwise.
[[nodiscard]] std::string read_failure(const std::filesystem::filesystem_error& error);

/// Whether a file name ends with `suffix` as the platform's file system compares names: ASCII
/// letters in any case on Windows, byte for byte elsewhere.
[[nodiscard]] bool file_name_ends_with(std::string_view name, std::string_view suffix);

/// The final component of a path as a user names it: trailing slashes do not make it empty
/// ("kits/a.zip/" gives "a.zip"); the root alone gives the empty text.
[[nodiscard]] std::string final_component(const std::filesystem::path& path);

/// A file name's suffix: from its last dot on, unless that dot is the name's first or last
/// character, so ".vmp" and "kit." have none (the empty text). Case is kept.
[[nodiscard]] std::string_view file_name_suffix(std::string_view name);

/// A fresh private folder (mode 0700) under the system's temporary folder, named `prefix` and six
/// random characters, removed with everything in it when the object goes, on every way out.
/// Throws std::filesystem::filesystem_error with `purpose` ("cannot create ...") and the pattern.
class TemporaryFolder {
public:
    TemporaryFolder(const std::string& prefix, const std::string& purpose);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tarkel::foundation
