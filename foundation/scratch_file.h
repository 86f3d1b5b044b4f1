#pragma once
#include "foundation/error.h"  // ScratchError's base

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

// Data a job keeps in a file instead of the process's memory. A scratch file lies in a folder (the
// system's temporary one unless the caller names another) and has no name from the moment it
// exists: born nameless where the file system can (O_TMPFILE), else named in a folder of the
// process's own and unlinked at once, a folder the next start sweeps should a crash come between.
// So it goes with the process however that ends, killed included, and nothing is left behind. The
// pages a mapping of it shows belong to the system's file cache, which gives them back under memory
// pressure and writes them out where they are dirty, never to the process's own anonymous memory.
//
// Two forms. A growing file is written in order and then mapped read-only (a long recording's
// samples handed on at once); a sized one is zeros of a length known up front, its room taken on
// the disk at once so that a write through its read-write mapping never meets a full disk.
//
//     ScratchFile held;
//     for (auto block : blocks) held.append(std::as_bytes(block));
//     std::span<const std::byte> all = held.map();   // valid while `held` lives
//
//     ScratchFile cells(ScratchFile::Sized{.bytes = n});
//     std::span<std::byte> values = cells.bytes();
namespace tarkel::foundation {

/// A scratch file that could not be made, given its room, written or mapped, or a folder named for
/// scratch files that is none. One line naming the folder and the system's reason: "cannot make a
/// scratch file in /tmp: Permission denied", "cannot write a scratch file in /tmp: No space left on
/// device", "cannot map a scratch file in /tmp: Cannot allocate memory", "TMPDIR names /gone for
/// scratch files, which does not exist" (or "is not a folder").
class ScratchError : public Error {
public:
    ScratchError(const std::string& message, std::filesystem::path folder, std::error_code reason)
        : Error(message), folder_(std::move(folder)), reason_(reason) {}
    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    [[nodiscard]] const std::error_code& reason() const noexcept { return reason_; }

private:
    std::filesystem::path folder_;
    std::error_code reason_;
};

/// The system's temporary folder, where scratch files go unless their maker names another. Throws
/// ScratchError when the variable naming it (TMPDIR as a rule) names no folder.
[[nodiscard]] std::filesystem::path scratch_folder();

/// A file without a name in a folder, open for reading and writing, closed with the object.
class NamelessFile {
public:
    /// Throws ScratchError "cannot make a scratch file in <folder>: <reason>".
    explicit NamelessFile(const std::filesystem::path& folder);
    ~NamelessFile();
    NamelessFile(NamelessFile&& other) noexcept;
    NamelessFile& operator=(NamelessFile&& other) noexcept;

    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    /// Makes the file at least `bytes` long, their room taken on the disk. Throws ScratchError "cannot
    /// write a scratch file in <folder>: No space left on device" (or the system's other reason).
    void allocate(std::uint64_t bytes);
    /// Makes the file `bytes` long: the room past them given back to the disk, or taken on it as
    /// allocate takes it. False, the file as it was, when the system refuses.
    [[nodiscard]] bool resize(std::uint64_t bytes) noexcept;

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

class ScratchFile {
public:
    /// A new, empty growing file in scratch_folder(). Throws ScratchError.
    ScratchFile();

    /// A sized file: `bytes` of zeros in `folder` (scratch_folder() when empty), mapped read-write
    /// and shared at once. It is made of files of `piece_bytes` (a whole number of pages; the last
    /// one shorter) side by side in the mapping: each file's cache takes a lock of its own to mark a
    /// page dirty, and with one file for a mapping that many threads write, every writer queues on
    /// that one lock.
    struct Sized {
        std::size_t bytes = 0;
        std::filesystem::path folder{};
        std::size_t piece_bytes = SIZE_MAX;
    };
    /// Throws ScratchError: "cannot write a scratch file in <folder>: No space left on device" when
    /// the disk lacks the room, and as NamelessFile and map() throw.
    explicit ScratchFile(const Sized& sized);

    ~ScratchFile();
    ScratchFile(ScratchFile&& other) noexcept;
    ScratchFile& operator=(ScratchFile&& other) noexcept;

    /// The folder the file lies in, for messages.
    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    /// Adds `bytes` at the end of a growing file. Throws ScratchError "cannot write a scratch file in
    /// <folder>: <reason>" (a full disk, a file-size limit), and std::logic_error once mapped or for a
    /// sized file.
    void append(std::span<const std::byte> bytes);
    /// The bytes appended so far, or the bytes of a sized file.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Everything appended, mapped read-only (appending ends with the first call), or the bytes of a
    /// sized file; empty for an empty file. Valid while this object lives. Throws ScratchError
    /// "cannot map a scratch file in <folder>: <reason>".
    [[nodiscard]] std::span<const std::byte> map();
    /// The bytes of a sized file, writable; empty for a growing one.
    [[nodiscard]] std::span<std::byte> bytes() const noexcept;

    /// Lets go of the resident pages wholly inside the `bytes` from `begin`, which lie in the
    /// mapping: their values stay in the file, and a read faults them back from the system's cache,
    /// else from the disk.
    void let_go(const void* begin, std::size_t bytes) const noexcept;
    /// Starts bringing the pages of the `bytes` from `begin` (clipped to the mapping) into memory;
    /// returns at once.
    void will_read(const void* begin, std::size_t bytes) const noexcept;
    /// Whether a fault in the mapping reads ahead of it (`true`, the system's default) or brings in
    /// its own page alone.
    void read_ahead(bool on) const noexcept;

private:
    std::filesystem::path folder_;
    std::optional<NamelessFile> growing_;  // the file of a growing one
    std::uint64_t size_ = 0;
    void* mapped_ = nullptr;
    bool sealed_ = false;  // mapped or sized: takes no more bytes
    bool sized_ = false;
};

}  // namespace tarkel::foundation
