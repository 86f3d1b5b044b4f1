#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

// Data a job must hold whole until it is done (a long recording's samples handed on at once),
// kept in a file instead of the process's memory. The file lies in the system's temporary folder
// (TMPDIR) and has no name from the moment it exists, so it goes with the process however that
// ends, killed included, and nothing is left to sweep. It is written in order and then mapped
// read-only: the pages the mapping shows belong to the system's file cache, which gives them back
// under memory pressure and writes them out where they are dirty, never to the process's own
// anonymous memory.
//
//     ScratchFile held;
//     for (auto block : blocks) held.append(std::as_bytes(block));
//     std::span<const std::byte> all = held.map();   // valid while `held` lives
namespace tarkel::foundation {

class ScratchFile {
public:
    /// A new, empty file in std::filesystem::temp_directory_path(). Throws
    /// std::filesystem::filesystem_error "cannot create a scratch file" with the folder and the
    /// system's reason.
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    /// The folder the file lies in, for messages.
    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
    /// Adds `bytes` at the end. Throws std::filesystem::filesystem_error "cannot write a scratch
    /// file" with the folder and the reason (a full disk, a file-size limit) and throws
    /// std::logic_error once mapped.
    void append(std::span<const std::byte> bytes);
    /// The bytes appended so far.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Everything appended, mapped read-only; empty for an empty file. Appending ends with the
    /// first call. Valid while this object lives. Throws std::filesystem::filesystem_error "cannot
    /// map a scratch file" with the folder and the reason.
    [[nodiscard]] std::span<const std::byte> map();

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    void* mapped_ = nullptr;
    bool sealed_ = false;
};

}  // namespace tarkel::foundation
