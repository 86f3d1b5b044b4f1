#include "signal/page_populator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace tarkel::signal {
namespace {

// One request faults in this much: a huge page. The address-space lock is held for one request
// at a time, so another thread's mapping or unmapping never waits long behind a worker.
constexpr std::size_t STEP_BYTES = std::size_t{2} << 20;
// Enough to keep ahead of a reader on the machines measured, few enough to leave cores to the
// reader and the window: four, each allocating and compacting huge pages at once, held the
// address space long enough that the window's own memory calls stalled it past 100 ms in about
// one load of an hour in four, where two never passed 55 ms and still stay ahead of the reader.
constexpr unsigned MAX_WORKERS = 2;

}  // namespace

struct PagePopulator::Range {
    AudioBuffer audio;  // keeps the samples mapped while a worker may still touch them
    char* first = nullptr;
    std::size_t bytes = 0;
    std::size_t row_bytes = 0;
    std::optional<std::size_t> ahead;
    bool file_rows = false;  // a read-only file mapping, mapped by loads rather than a request

    std::mutex mutex;
    std::condition_variable_any changed;
    std::size_t next = 0;            // the next step's offset, taken in order by the workers
    std::size_t limit = 0;           // no step starts at or past it
    std::vector<std::size_t> taken;  // the offsets of the steps being populated now

    // A file's pages are mapped by loading a byte of each, as the reader's own faults would: a
    // fault takes only the lock of the mapping it lands in, where a populate request holds the
    // lock of the whole address space for its step, and the reader's own allocations and
    // releases (each chunk's buffers) waited behind the workers' requests, up to 50 ms at a
    // time. A load changes nothing, so it cannot stand in for a write: a buffer's pages still
    // take the request.
    bool populate(std::size_t at, std::size_t length) {
        if (!file_rows) return ::madvise(first + at, length, MADV_POPULATE_WRITE) == 0;
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        for (std::size_t offset = 0; offset < length; offset += page)
            static_cast<void>(*static_cast<const volatile char*>(first + at + offset));
        return true;
    }

    // Populates steps until the buffer ends, the owner stops or the kernel refuses.
    void work(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (true) {
            if (!changed.wait(lock, stop, [this] { return next < limit || next >= bytes; })) return;
            if (next >= bytes) return;
            const std::size_t at = next;
            next += STEP_BYTES;
            taken.push_back(at);
            lock.unlock();
            const bool done = populate(at, std::min(STEP_BYTES, bytes - at));
            lock.lock();
            taken.erase(std::find(taken.begin(), taken.end(), at));
            if (!done) next = bytes;  // no such request here, or no memory left
            changed.notify_all();
        }
    }
};

namespace {

// From the first sample's page, which is in the mapping even when the buffer is rows or a column
// of a wider one, to its last sample.
std::size_t spanned_bytes(std::size_t frames, std::size_t channels, std::size_t frame_stride) {
    if (frames == 0 || channels == 0) return 0;
    return ((frames - 1) * frame_stride + channels) * sizeof(float);
}

}  // namespace

PagePopulator::PagePopulator(AudioBuffer audio, std::optional<std::size_t> ahead_bytes)
    : range_(std::make_shared<Range>()) {
    const float* first = audio.first_sample();
    const std::size_t spanned = spanned_bytes(audio.frames(), audio.channels(), audio.frame_stride());
    const std::size_t row_bytes = audio.frame_stride() * sizeof(float);
    range_->audio = std::move(audio);
    start(first, spanned, row_bytes, ahead_bytes, false);
}

PagePopulator::PagePopulator(FileRows mapped, std::size_t ahead_bytes) : range_(std::make_shared<Range>()) {
    const AudioView& rows = mapped.rows;
    start(rows.data(), spanned_bytes(rows.frames(), rows.channels(), rows.channels()), rows.channels() * sizeof(float),
          ahead_bytes, true);
}

void PagePopulator::start(const float* first, std::size_t spanned, std::size_t row_bytes,
                          std::optional<std::size_t> ahead_bytes, bool file_rows) {
    if (spanned < LARGE_BLOCK_BYTES) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(first);
    const std::uintptr_t aligned = start / page * page;
    Range& range = *range_;
    range.first = reinterpret_cast<char*>(aligned);
    range.bytes = spanned + (start - aligned);
    range.row_bytes = row_bytes;
    range.ahead = ahead_bytes;
    range.file_rows = file_rows;
    range.limit = ahead_bytes ? std::min(range.bytes, *ahead_bytes) : range.bytes;
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const unsigned workers = std::min(MAX_WORKERS, cores - 1);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            workers_.push_back(foundation::start_thread("page-populate",
                                                        [range = range_](std::stop_token stop) { range->work(stop); }));
        } catch (const std::system_error&) {
            break;  // no thread to spare: the reader faults in the rest itself, as it would without
        }
    }
}

PagePopulator::~PagePopulator() {
    for (foundation::WorkerThread& worker : workers_) worker.request_stop();
}

void PagePopulator::reached(std::size_t frames) {
    Range& range = *range_;
    if (workers_.empty() || !range.ahead) return;
    const std::size_t read = std::min(range.bytes, frames * range.row_bytes);
    std::unique_lock lock(range.mutex);
    // Workers slowed behind the reader skip what it has passed: those pages are in place, and a
    // mapping that gives back its pages behind the reader would have them read in again.
    range.next = std::max(range.next, read);
    range.limit = std::max(range.limit, std::min(range.bytes, read + *range.ahead));
    range.changed.notify_all();
    // A step taken before the reader passed it would map again what the reader gives back next.
    range.changed.wait(lock, [&] {
        return std::none_of(range.taken.begin(), range.taken.end(), [&](std::size_t at) { return at < read; });
    });
}

void PagePopulator::wait() {
    if (workers_.empty()) return;
    Range& range = *range_;
    std::unique_lock lock(range.mutex);
    range.changed.wait(
        lock, [&range] { return range.taken.empty() && (range.next >= range.limit || range.next >= range.bytes); });
}

}  // namespace tarkel::signal
