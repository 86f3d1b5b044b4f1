// The stream's audio path allocates nothing: this program replaces the global operator new and
// delete with counting forms and runs a stream under them.
#include "dod_calibrator/ubf/product/streaming_levels.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* counted(std::size_t size, std::size_t align = 0) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    if (align == 0) return std::malloc(size);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}
void* counted_or_throw(std::size_t size, std::size_t align = 0) {
    if (void* p = counted(size, align)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every form, so that no allocation reaches the runtime's own operator new and then this free.
void* operator new(std::size_t size) { return counted_or_throw(size); }
void* operator new[](std::size_t size) { return counted_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_or_throw(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tarkel::ubf {
namespace {

// Runs `seconds` of input through the audio-path entry in blocks of `block` rows, counting.
long allocations_over(UBFStream& stream, std::size_t block, double seconds) {
    const std::size_t M = stream.setup().M;
    const NdArray<double> x = testing::noise_block(block, M, block);
    std::vector<double> out(block + static_cast<std::size_t>(stream.setup().nfft));
    const auto blocks = static_cast<std::size_t>(seconds * static_cast<double>(stream.setup().sr)) / block;
    allocations = 0;
    counting = true;
    stream.reset();
    for (std::size_t i = 0; i < blocks; ++i) (void)stream.process(BlockView{x.values(), M}, out);
    (void)stream.flush(out);
    counting = false;
    return allocations.load();
}

TEST(UBFStreamAllocation, AudioPathAllocatesNothing) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->lowpass_hz = 7000.0;
    UBFStream stream(testing::shared(testing::filtering_calibration(4, 1024, 512)), cfg);
    stream.reserve(4800);
    for (const std::size_t block : {512u, 4800u}) EXPECT_EQ(allocations_over(stream, block, 10.0), 0) << block;

    // Stored filters of eight capsules and ten taps: a 512-sample block's single hop shares its
    // prediction's bins over the stream's threads.
    CalFile eight = testing::filtering_calibration(8, 1024, 512);
    eight.wpe_taps = 10;
    eight.g_wpe = NdArray<cd>(Shape{513, 80, 8});
    UBFStream stored(testing::shared(std::move(eight)), cfg);
    stored.reserve(4800);
    for (const std::size_t block : {512u, 4800u})
        EXPECT_EQ(allocations_over(stored, block, 10.0), 0) << "8 capsules, 10 taps, " << block;

    // With the noise reference, the adaptive blocking and both gains.
    auto reducing = testing::reducing_config();
    UBFStream reducer(testing::shared(testing::reducing_calibration(4, 1024, 512)), reducing);
    reducer.reserve(4800);
    for (const std::size_t block : {512u, 4800u})
        EXPECT_EQ(allocations_over(reducer, block, 10.0), 0) << "noise reduction, " << block;

    // The "Normal" level over 20 s, live nulls' refresh hops included, with the trace sinks off.
    UBFStream normal(testing::shared(testing::product_calibration(4)),
                     std::make_shared<UBFConfig>(product_config("Normal")));
    normal.reserve(4800);
    for (const std::size_t block : {512u, 4800u})
        EXPECT_EQ(allocations_over(normal, block, 20.0), 0) << "Normal, " << block;

    // Live nulls and steering at their own cadence and observation minimum: 30 s, so bins qualify
    // and refresh hops rebuild the steering, the blocking matrix and the weights.
    auto live = testing::reducing_config();
    live->live_nulls_every = 24;
    live->live_nulls_min_s = 1.0;
    live->live_steer_min_s = 1.0;
    live->wind_fallback = false;  // the scenes' noise scores as wind, which would hold the live nulls
    UBFStream follower(testing::shared(testing::reducing_calibration(4, 1024, 512)), live);
    follower.reserve(4800);
    EXPECT_EQ(allocations_over(follower, 4800, 30.0), 0) << "live nulls";
    EXPECT_GT(follower.live_nulls()->hops(), 24 * 50);
    const std::span<const cd> w = follower.live_nulls()->w();
    EXPECT_FALSE(std::equal(w.begin(), w.end(), follower.setup()._w.begin())) << "refreshes changed the weights";

    // The counter sees what it should: the vector form allocates its result.
    allocations = 0;
    counting = true;
    (void)stream.process(testing::noise_block(2048, 4, 1));
    counting = false;
    EXPECT_GT(allocations.load(), 0);
}

}  // namespace
}  // namespace tarkel::ubf
