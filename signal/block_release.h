#pragma once
#include <cstddef>

// Giving back a large buffer's pages costs in proportion to the pages it holds: an hour of a
// many-channel recording takes the thread that lets go of its last handle tens of milliseconds in
// the kernel, and far longer where the pages are small. A BackgroundBlockRelease hands that work
// to a worker of its own while it lives, so the window's thread, which closes files and drops
// renders, never waits on it; without one, a block is given back where its last handle goes.
//
//     signal::BackgroundBlockRelease release;   // the window's, for its whole life
//     ...                                        // large AudioBuffer blocks now go on its worker
namespace tarkel::signal {

/// While at least one lives, release_block() queues blocks for one worker, which gives them back
/// in the order they came; the last to go gives back every block queued and joins the worker.
/// Thread: construct and destroy on any thread; blocks may be released on any.
class BackgroundBlockRelease {
public:
    BackgroundBlockRelease();
    ~BackgroundBlockRelease();
    BackgroundBlockRelease(const BackgroundBlockRelease&) = delete;
    BackgroundBlockRelease& operator=(const BackgroundBlockRelease&) = delete;

    /// Blocks until every block queued so far has been given back; for tests.
    static void drain();
};

/// Gives back `bytes` of pages mapped at `first`: on the background worker while one runs, else
/// here. Thread: any.
void release_block(void* first, std::size_t bytes) noexcept;

}  // namespace tarkel::signal
