#pragma once
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "foundation/scratch_file.h"  // the files held
#include "foundation/thread_launcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A long take's spectrum, and each (bins, frames) array of as many bytes, kept in a scratch file
// instead of the run's memory: a sized foundation::ScratchFile (a few files side by side in one
// mapping, nameless, their room taken up front), which every stage reads and writes as memory.
// Workers of the mapping (one per half gigabyte, four at most), a stripe each, let go of the pages
// the run has touched every few milliseconds: the values stay in the file (the system's cache holds
// them while it has room), the run's resident set keeps only what its stages touched last. What
// is here is the run's policy on top of the files: the room a run reserves, the workers, the tally
// of what was made and the room check.
//
//     const ScratchPlace place;  // the system's temporary folder, from 64 MiB on
//     std::shared_ptr<ScratchMapping> held = map_scratch(place, bytes);  // none below that
//     NdArray<double> power = array_in<double>(place, Shape{F, T});  // in a file from 64 MiB on
namespace tarkel::ubf {

class ScratchReservation;

/// Where, and from what size on, a run's spectrum and its other arrays live in scratch files.
struct ScratchPlace {
    static constexpr std::size_t FROM_BYTES = std::size_t{64} << 20;
    /// The folder the scratch folder is made in; empty: the system's temporary folder.
    std::filesystem::path parent{};
    /// An array of at least this many bytes is held in a file, a smaller one in memory.
    std::size_t from_bytes = FROM_BYTES;
    /// The bytes free for this user in a folder; none: what the file system reports.
    std::function<std::uintmax_t(const std::filesystem::path&)> free_bytes{};
    /// The room a run holds on the disk from its start for all its files, which they take as they
    /// are made and give back as they go; none: each file asks the disk for its room when it is made.
    std::shared_ptr<ScratchReservation> reserved{};

    /// This place for a take's spectrum of `cell_bytes`-byte values, which it holds in a file from
    /// cell_bytes / 2 times from_bytes on (at the default 256 MB in single precision, 512 MB in
    /// double, so the same takes are held alike in either): nearly every stage reads the spectrum,
    /// several more than once, and each pass over one in a file faults it back in (a one-minute take
    /// at 48 kHz ran half as long again as with its spectrum in memory). Held in memory up to that
    /// size, it keeps a run inside the 512 MB it may take beside its recording.
    [[nodiscard]] ScratchPlace for_spectrum(std::size_t cell_bytes) const {
        ScratchPlace place = *this;
        const std::size_t times = std::max<std::size_t>(cell_bytes / 2, 1);
        place.from_bytes = from_bytes > SIZE_MAX / times ? SIZE_MAX : from_bytes * times;
        return place;
    }

    /// A place that holds every array in memory.
    [[nodiscard]] static ScratchPlace in_memory() { return ScratchPlace{.from_bytes = SIZE_MAX}; }
};

/// The disk has no room for a run's scratch file; nothing was written.
class ScratchShortage : public UbfError {
public:
    using UbfError::UbfError;
};

/// Room on the disk of a scratch folder held for a run's files from its start, in a file that no
/// longer has a name, so that a run beside it in the same folder finds that room taken at its own
/// start and is refused there, not when it has run halfway. Each scratch file made in the place
/// takes its room from it, and the room comes back once the file is gone (never more than was
/// reserved in all, less what the files hold). Thread-safe.
class ScratchReservation {
public:
    /// Holds `bytes` in `parent`. Throws ScratchShortage "ubf needs 2.3 GB of scratch space in /tmp,
    /// 0.8 GB free" when the disk has less room, foundation::ScratchError when the file cannot be made.
    ScratchReservation(const std::filesystem::path& parent, std::size_t bytes);
    ScratchReservation(const ScratchReservation&) = delete;
    ScratchReservation& operator=(const ScratchReservation&) = delete;
    ~ScratchReservation() = default;

    [[nodiscard]] const std::filesystem::path& parent() const noexcept { return parent_; }
    /// The bytes held now, free for the next file.
    [[nodiscard]] std::size_t held() const;
    /// Lets go of up to `bytes` of the room held, for a file of `bytes` about to be made; returns
    /// how many it let go of. The rest that file needs it asks of the disk.
    [[nodiscard]] std::size_t take(std::size_t bytes);
    /// A file of `bytes` made after take() is gone: its room is held again, up to the reservation.
    void give_back(std::size_t bytes) noexcept;

private:
    std::filesystem::path parent_;
    foundation::NamelessFile file_;
    std::size_t reserved_;
    mutable std::mutex mutex_;  // guards held_ and in_files_ and the file's size
    std::size_t held_ = 0;
    std::size_t in_files_ = 0;  // bytes of the files that took room and are not gone yet
};

/// `bytes` of zeros, mapped from scratch files that no longer have a name. Pinned in place.
class ScratchMapping : public OutsideStore {
public:
    /// The mapping is made of files of this size side by side (the last one shorter): each file's
    /// cache takes a lock of its own to mark a page dirty, and with one file for the whole mapping
    /// every worker of a stage writing it queued on that one lock.
    static constexpr std::size_t FILE_BYTES = std::size_t{16} << 20;

    /// New files in `parent`, their space reserved on disk up front so that a write through the
    /// mapping never meets a full disk. Throws ScratchShortage when the disk has less room,
    /// foundation::ScratchError when a file cannot be made or mapped.
    ScratchMapping(const std::filesystem::path& parent, std::size_t bytes);
    /// The same, having taken its room from `reserved`, to which it gives the room back once its
    /// files are gone.
    ScratchMapping(const std::filesystem::path& parent, std::size_t bytes,
                   std::shared_ptr<ScratchReservation> reserved);
    ScratchMapping(const ScratchMapping&) = delete;
    ScratchMapping& operator=(const ScratchMapping&) = delete;
    ~ScratchMapping() override;

    [[nodiscard]] std::byte* data() const noexcept { return file_.bytes().data(); }
    [[nodiscard]] std::size_t size() const noexcept { return file_.bytes().size(); }
    /// Lets go now of the pages wholly inside the `bytes` from `begin`, which lie in the mapping, as
    /// its workers would at their next turn. Under load the workers fall behind a stage that sweeps
    /// the whole spectrum several times; a reader done with a block lets go of it itself.
    void let_go(const void* begin, std::size_t bytes) const noexcept override;
    /// How the stages read the mapping from now on (OutsideStore::Access). It starts page by
    /// page: a spectrum's transform writes it frame after frame across every bin.
    void expect(Access access) const noexcept override;
    [[nodiscard]] Access expected() const noexcept override { return access_; }
    void will_read(const void* begin, std::size_t bytes) const noexcept override;

private:
    foundation::ScratchFile file_;
    mutable Access access_ = Access::page_by_page;
    std::shared_ptr<ScratchReservation> reserved_;
    std::vector<foundation::WorkerThread> droppers_;
};

/// Returns once every ScratchMapping gone so far is unmapped and the room of its files is free
/// again: a mapping that goes hands its unmapping to a worker of the process.
void wait_for_scratch_released();

/// The bytes of every ScratchMapping of the process not yet unmapped: the room their files take on
/// their disks.
[[nodiscard]] std::size_t scratch_bytes_held() noexcept;

/// What the ScratchMappings of the process took since the last take_scratch_tally (since its start
/// for the first): the bytes of every one made, the most written to scratch files, and the most
/// bytes of them that existed at once, however soon after its end each was unmapped.
struct ScratchTally {
    std::size_t made = 0;
    std::size_t most_at_once = 0;
};
[[nodiscard]] ScratchTally take_scratch_tally() noexcept;

/// The scratch folder a run of `place` uses: `place.parent`, or foundation::scratch_folder() (which
/// throws foundation::ScratchError when the variable naming it names no folder).
[[nodiscard]] std::filesystem::path scratch_parent(const ScratchPlace& place);

/// The scratch folder of `place` when its disk has room for `bytes` more, once the mappings gone
/// have been unmapped; else throws ScratchShortage "ubf needs 1.3 GB of scratch space in /tmp, 0.4
/// GB free" (sizes below 1 GB in whole MB: "ubf needs 70 MB of scratch space in /tmp, 60 MB free").
std::filesystem::path require_scratch_room(const ScratchPlace& place, std::size_t bytes);

/// `place` with `bytes` reserved in its folder for a run's files (ScratchReservation), when it
/// reserves none yet and bytes > 0, else `place` as it is. Refuses as require_scratch_room refuses.
[[nodiscard]] ScratchPlace reserve_scratch(const ScratchPlace& place, std::size_t bytes);

/// A mapping of `bytes` in `place` when it reaches place.from_bytes, else none: its room taken from
/// place.reserved as far as that holds it, the rest refused first as require_scratch_room refuses.
[[nodiscard]] std::shared_ptr<ScratchMapping> map_scratch(const ScratchPlace& place, std::size_t bytes);

/// Zeros of `shape`: in a scratch file of `place` when they take place.from_bytes or more (refused
/// as map_scratch refuses), else in memory. Read in order: nearly every stage writes and reads
/// such an array in memory order.
template <class T>
[[nodiscard]] NdArray<T> array_in(const ScratchPlace& place, Shape shape) {
    std::shared_ptr<ScratchMapping> file = map_scratch(place, shape.size() * sizeof(T));
    if (!file) return NdArray<T>(shape);
    file->expect(OutsideStore::Access::in_order);
    T* values = reinterpret_cast<T*>(file->data());
    return NdArray<T>::in_store(shape, values, std::move(file));
}

/// A copy of `a` held as array_in holds one of its size (a plain copy of an array is held in memory).
template <class T>
[[nodiscard]] NdArray<T> copy_in(const ScratchPlace& place, const NdArray<T>& a) {
    NdArray<T> out = array_in<T>(place, a.shape());
    std::copy(a.values().begin(), a.values().end(), out.data());
    return out;
}

}  // namespace tarkel::ubf
