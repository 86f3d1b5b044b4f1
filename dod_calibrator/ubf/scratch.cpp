#include "dod_calibrator/ubf/scratch.h"

#include "foundation/text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;

// Short, as a stage reads the spectrum at memory speed; a walk over an untouched mapping costs
// next to nothing. Letting go of a page costs about a microsecond, several times what faulting it
// in costs a worker of a stage: with one dropper a pass of every worker over a 10-minute spectrum
// (1.8 GB) kept nearly all of it resident, with four about a third of it at most. Each dropper
// contends for the page tables with the stage's own faults, though: a run holding its spectrum and
// half a dozen (bins, frames) arrays of a few hundred megabytes each with four droppers apiece ran
// half as long again, with one dropper per half gigabyte as fast as one holding them in memory.
constexpr auto DROP_EVERY = std::chrono::milliseconds(5);
constexpr std::size_t MAX_DROPPERS = 4;
constexpr std::size_t BYTES_PER_DROPPER = std::size_t{512} << 20;

// The bytes of the mappings made and not yet unmapped: their files' room on disk.
std::atomic<std::size_t> bytes_held{0};
// The tally of the mappings made since it was last taken, and the bytes of those that exist.
std::mutex tally_mutex;
ScratchTally tally;
std::size_t bytes_existing = 0;

std::uintmax_t free_in(const ScratchPlace& place, const fs::path& parent) {
    if (place.free_bytes) return place.free_bytes(parent);
    return fs::space(parent).available;
}

[[noreturn]] void refuse(std::size_t bytes, const fs::path& parent, std::uintmax_t free) {
    using foundation::SizeRounding;
    throw ScratchShortage("ubf needs " + foundation::size_text(static_cast<double>(bytes), SizeRounding::up) +
                          " of scratch space in " + parent.string() + ", " +
                          foundation::size_text(static_cast<double>(free), SizeRounding::down) + " free");
}

// What `make` makes of `bytes` of room in `parent`, a disk without that room refused as the run's
// room check refuses.
template <class Make>
auto refused_when_full(const fs::path& parent, std::size_t bytes, const Make& make) {
    try {
        return make();
    } catch (const foundation::ScratchError& error) {
        if (error.reason() == std::errc::no_space_on_device) refuse(bytes, parent, fs::space(parent).available);
        throw;
    }
}

// Unmapping a scratch mapping takes the system about a second a gigabyte: its files' last reference
// goes, so their cached pages are dropped and their blocks freed. A stage that let go of an array
// waited on that each time (at 60 minutes of 4 capsules, over 20 s of the run on one thread), so
// one worker of the process unmaps instead, once the pages have left the run's resident set.
class Unmapper {
public:
    static Unmapper& instance() {
        static Unmapper one;
        return one;
    }

    // `reserved`, when given, gets the room of the mapping's files back once they are gone.
    void unmap(foundation::ScratchFile file, std::shared_ptr<ScratchReservation> reserved) {
        {
            const std::scoped_lock lock(mutex_);
            queue_.push_back({std::move(file), std::move(reserved)});
        }
        wake_.notify_all();
    }

    void wait_until_done() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    Unmapper() : worker_(foundation::start_thread("ubf-unmap", [this](std::stop_token stop) { run(stop); })) {}

    // Every mapping handed over is unmapped, those still queued when the program ends included.
    void run(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        while (wake_.wait(lock, stop, [this] { return !queue_.empty(); })) {
            Unmap next = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            const std::size_t bytes = next.file.size();
            {
                const foundation::ScratchFile gone = std::move(next.file);  // unmapped as it goes
            }
            bytes_held -= bytes;
            if (next.reserved) next.reserved->give_back(bytes);
            next.reserved.reset();
            lock.lock();
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    struct Unmap {
        foundation::ScratchFile file;
        std::shared_ptr<ScratchReservation> reserved;
    };
    std::deque<Unmap> queue_;
    bool busy_ = false;
    foundation::WorkerThread worker_;  // last: stopped and joined before the rest goes
};

}  // namespace

ScratchReservation::ScratchReservation(const fs::path& parent, std::size_t bytes)
    : parent_(parent), file_(parent), reserved_(bytes) {
    refused_when_full(parent, bytes, [&] { file_.allocate(bytes); });
    held_ = bytes;
}

std::size_t ScratchReservation::held() const {
    const std::scoped_lock lock(mutex_);
    return held_;
}

std::size_t ScratchReservation::take(std::size_t bytes) {
    const std::scoped_lock lock(mutex_);
    in_files_ += bytes;
    const std::size_t taken = std::min(held_, bytes);
    if (taken == 0 || !file_.resize(held_ - taken)) return 0;
    held_ -= taken;
    return taken;
}

void ScratchReservation::give_back(std::size_t bytes) noexcept {
    const std::scoped_lock lock(mutex_);
    in_files_ -= std::min(in_files_, bytes);
    // Files that asked the disk for room beyond the reservation leave it no larger than it was.
    const std::size_t target = std::min(reserved_ - std::min(reserved_, in_files_), held_ + bytes);
    if (target > held_ && file_.resize(target)) held_ = target;
}

ScratchMapping::ScratchMapping(const fs::path& parent, std::size_t bytes, std::shared_ptr<ScratchReservation> reserved)
    : ScratchMapping(parent, bytes) {
    reserved_ = std::move(reserved);
}

ScratchMapping::ScratchMapping(const fs::path& parent, std::size_t bytes)
    : file_(refused_when_full(parent, bytes, [&] {
          return foundation::ScratchFile(
              foundation::ScratchFile::Sized{.bytes = bytes, .folder = parent, .piece_bytes = FILE_BYTES});
      })) {
    // Page by page: read-ahead fills the cache in large pieces, and letting go of a written page of
    // such a piece marks every block of it dirty again; with the workers below letting go every few
    // milliseconds, a 60-minute run spent its time there instead of in its stages.
    expect(Access::page_by_page);
    // Letting go of a shared file page keeps its value in the file; a stage that reads it again
    // faults it back from the system's cache. One worker per stripe: a single one lets go of pages
    // more slowly than every worker of a stage faults them in.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t droppers = std::clamp<std::size_t>(size() / BYTES_PER_DROPPER, 1, MAX_DROPPERS);
    const std::size_t stripe = (size() / droppers + page) / page * page;
    for (std::size_t begin = 0; begin < size(); begin += stripe) {
        const std::size_t length = std::min(stripe, size() - begin);
        droppers_.push_back(foundation::start_thread("ubf-scratch", [this, begin, length](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            while (!never.wait_for(lock, stop, DROP_EVERY, [&stop] { return stop.stop_requested(); }))
                file_.let_go(data() + begin, length);
        }));
    }
    bytes_held += size();
    const std::scoped_lock lock(tally_mutex);
    bytes_existing += size();
    tally.made += size();
    tally.most_at_once = std::max(tally.most_at_once, bytes_existing);
}

void ScratchMapping::let_go(const void* begin, std::size_t bytes) const noexcept { file_.let_go(begin, bytes); }

void ScratchMapping::expect(Access access) const noexcept {
    access_ = access;
    file_.read_ahead(access == Access::in_order);
}

void ScratchMapping::will_read(const void* begin, std::size_t bytes) const noexcept { file_.will_read(begin, bytes); }

ScratchMapping::~ScratchMapping() {
    {
        const std::scoped_lock lock(tally_mutex);
        bytes_existing -= size();
    }
    droppers_.clear();  // each stops and is joined before the pages it lets go of are unmapped
    file_.let_go(data(), size());
    Unmapper::instance().unmap(std::move(file_), std::move(reserved_));
}

void wait_for_scratch_released() { Unmapper::instance().wait_until_done(); }

std::size_t scratch_bytes_held() noexcept { return bytes_held; }

ScratchTally take_scratch_tally() noexcept {
    const std::scoped_lock lock(tally_mutex);
    return std::exchange(tally, ScratchTally{.made = 0, .most_at_once = bytes_existing});
}

fs::path scratch_parent(const ScratchPlace& place) {
    return place.parent.empty() ? foundation::scratch_folder() : place.parent;
}

fs::path require_scratch_room(const ScratchPlace& place, std::size_t bytes) {
    const fs::path parent = scratch_parent(place);
    if (free_in(place, parent) < bytes) {
        // Room an array let go of comes back only once it is unmapped.
        wait_for_scratch_released();
        if (const std::uintmax_t free = free_in(place, parent); free < bytes) refuse(bytes, parent, free);
    }
    return parent;
}

ScratchPlace reserve_scratch(const ScratchPlace& place, std::size_t bytes) {
    if (place.reserved || bytes == 0) return place;
    ScratchPlace reserving = place;
    reserving.reserved = std::make_shared<ScratchReservation>(require_scratch_room(place, bytes), bytes);
    return reserving;
}

std::shared_ptr<ScratchMapping> map_scratch(const ScratchPlace& place, std::size_t bytes) {
    if (bytes == 0 || bytes < place.from_bytes) return nullptr;
    if (!place.reserved) return std::make_shared<ScratchMapping>(require_scratch_room(place, bytes), bytes);
    const std::size_t taken = place.reserved->take(bytes);
    try {
        const fs::path parent = taken < bytes ? require_scratch_room(place, bytes - taken) : place.reserved->parent();
        return std::make_shared<ScratchMapping>(parent, bytes, place.reserved);
    } catch (...) {
        place.reserved->give_back(bytes);
        throw;
    }
}

}  // namespace tarkel::ubf
