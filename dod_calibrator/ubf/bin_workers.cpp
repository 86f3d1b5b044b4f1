/*
 * Routes loops over bins and blocks through one thread-local pointer to the open workers, or runs
 * them in order when it is null. The outermost scope on a thread creates the workers and sets the
 * pointer; a plain scope hides it for a while and puts it back. Block loops are bin loops over
 * block numbers, so both follow the same pointer.
 */
#include "dod_calibrator/ubf/bin_workers.h"

#include "dod_calibrator/ubf/errors.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace tarkel::ubf {
namespace {

thread_local foundation::IndexWorkers* open_workers = nullptr;

// Four pages: a worker's stretch then shares at most its first and last page with its neighbours.
constexpr std::size_t OWN_STRETCH_BYTES = std::size_t{16} << 10;
// Blocks enough that a worker held up by the machine's other work leaves little undone at the end.
constexpr std::size_t BLOCKS_PER_WORKER = 4;

}  // namespace

std::size_t enhancer_threads() {
    const char* text = std::getenv("TARKEL_UBF_THREADS");
    if (!text || !*text) return foundation::machine_cores();
    const std::string_view value(text);
    std::size_t threads = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threads);
    // The end check refuses trailing characters, as in "4x", which from_chars alone would accept
    // as 4.
    if (error != std::errc() || end != value.data() + value.size() || threads < 1)
        throw UbfError("TARKEL_UBF_THREADS must be a whole number of at least 1, got \"" + std::string(value) + "\"");
    return threads;
}

BinWorkersScope::BinWorkersScope(std::size_t threads) {
    if (open_workers) return;
    own_ = std::make_unique<foundation::IndexWorkers>(threads, "enhancer-bins");
    open_workers = own_.get();
}

BinWorkersScope::~BinWorkersScope() {
    // A nested scope has no workers of its own and must leave the outer one's pointer set.
    if (own_) open_workers = nullptr;
}

PlainBinsScope::PlainBinsScope() : held_(std::exchange(open_workers, nullptr)) {}

PlainBinsScope::~PlainBinsScope() { open_workers = held_; }

std::size_t bin_threads() { return open_workers ? open_workers->threads() : 1; }

void for_each_bin(std::size_t F, const std::function<void(std::size_t)>& body) {
    if (open_workers) {
        open_workers->for_each(F, body);
        return;
    }
    for (std::size_t f = 0; f < F; ++f) body(f);
}

void for_each_block(std::size_t n, std::size_t block, const std::function<void(std::size_t, std::size_t)>& body) {
    const std::size_t size = std::max<std::size_t>(block, 1);
    // Rounds up: n = 10 in blocks of 4 gives [0, 4), [4, 8) and [8, 10); n = 0 gives no call.
    for_each_bin((n + size - 1) / size, [&](std::size_t b) { body(b * size, std::min(n, (b + 1) * size)); });
}

std::size_t frame_block(std::size_t T, std::size_t frame_bytes, std::size_t least) {
    const std::size_t own = OWN_STRETCH_BYTES / std::max<std::size_t>(frame_bytes, 1);
    const std::size_t fair = T / (BLOCKS_PER_WORKER * bin_threads());
    // With 128-byte frames own is 128; T = 1000 on 4 threads makes fair 62, so 62 wins unless
    // least is larger.
    return std::max(least, std::min(own, fair));
}

}  // namespace tarkel::ubf
