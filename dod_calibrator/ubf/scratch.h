#pragma once
#include "dod_calibrator/ubf/errors.h"
#include "foundation/thread_launcher.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

// A long take's spectrum kept in a file instead of the run's memory. The file is mapped shared, so
// every stage reads and writes it as memory, and four workers of the mapping, a stripe each, let go
// of the pages the run has touched every few milliseconds: the values stay in the file (the
// system's cache holds them while it has room), the run's resident set keeps only what its stages
// touched last. The file has no name from the moment it exists, so it goes with the run whichever
// way the run ends, killed included; its folder is made and removed around that moment, and any
// start sweeps one an ended process could not remove.
//
//     const ScratchPlace place;  // the system's temporary folder, from 64 MiB on
//     std::shared_ptr<ScratchMapping> held = map_scratch(place, bytes);  // none below that
namespace tarkel::ubf {

/// Where, and from what size on, a run's spectrum lives in a scratch file.
struct ScratchPlace {
    static constexpr std::size_t FROM_BYTES = std::size_t{64} << 20;
    /// The folder the scratch folder is made in; empty: the system's temporary folder.
    std::filesystem::path parent{};
    /// A spectrum of at least this many bytes is held in the file, a smaller one in memory.
    std::size_t from_bytes = FROM_BYTES;
    /// The bytes free for this user in a folder; none: what the file system reports.
    std::function<std::uintmax_t(const std::filesystem::path&)> free_bytes{};
};

/// The disk has no room for a run's scratch file; nothing was written.
class ScratchShortage : public UbfError {
public:
    using UbfError::UbfError;
};

/// `bytes` of zeros, mapped from a scratch file that no longer has a name. Pinned in place.
class ScratchMapping {
public:
    /// A new file in `parent`, its space reserved on disk up front so that a write through the
    /// mapping never meets a full disk. Throws ScratchShortage when the disk has less room,
    /// std::system_error or std::filesystem::filesystem_error when the file cannot be made or mapped.
    ScratchMapping(const std::filesystem::path& parent, std::size_t bytes);
    ScratchMapping(const ScratchMapping&) = delete;
    ScratchMapping& operator=(const ScratchMapping&) = delete;
    ~ScratchMapping();

    [[nodiscard]] std::byte* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return bytes_; }
    /// Lets go now of the pages wholly inside the `bytes` from `begin`, which lie in the mapping, as
    /// its workers would at their next turn. Under load the workers fall behind a stage that sweeps
    /// the whole spectrum several times; a reader done with a block lets go of it itself.
    void let_go(const void* begin, std::size_t bytes) const noexcept;

private:
    std::size_t bytes_;
    int fd_ = -1;
    std::byte* data_ = nullptr;
    std::vector<foundation::WorkerThread> droppers_;
};

/// The scratch folder a run of `place` uses: `place.parent`, or the system's temporary folder.
[[nodiscard]] std::filesystem::path scratch_parent(const ScratchPlace& place);

/// A mapping of `bytes` in `place` when it reaches place.from_bytes, else none. Refuses first with
/// ScratchShortage "ubf needs 1.3 GB of scratch space in /tmp, 0.4 GB free" when the folder's disk
/// has less room than that.
[[nodiscard]] std::shared_ptr<ScratchMapping> map_scratch(const ScratchPlace& place, std::size_t bytes);

}  // namespace tarkel::ubf
