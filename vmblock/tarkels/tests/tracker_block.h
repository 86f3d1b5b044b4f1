#pragma once
// The DoA tracker block of the bundled module driven at its named exports, as the DoA engine does:
// through a fresh WebAssembly instance of a module file (the shipped module or a test build), or
// natively through the shipped native library. The native library's instance-wide values (the
// geometry, grid and speed of sound) are shared by every native driver of the process, so each
// native driver sets them back to the module's defaults when it is made.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kit_test {

struct TrackRecord {
    float x = 0, y = 0, z = 0, energy = 0;
    std::uint32_t id = 0;
};

/// What one hop wrote: the three track records, the two direction records, and all 92 bytes.
struct HopOutput {
    std::array<TrackRecord, 3> tracks;
    std::array<std::array<float, 4>, 2> directions{};
    std::vector<std::uint8_t> bytes;
};

class TrackerBlock {
public:
    virtual ~TrackerBlock() = default;
    virtual std::int32_t set_mic_geometry(const std::vector<float>& entries, const std::vector<std::uint32_t>& columns,
                                          std::uint32_t n, std::uint32_t width) = 0;
    virtual std::int32_t set_search_grid(std::int32_t code, std::int32_t points) = 0;
    virtual std::int32_t set_sound_speed(float metres_per_second) = 0;
    /// The configuration record; none when the call gives a non-zero result.
    virtual std::optional<std::array<std::uint32_t, 6>> get_config() = 0;
    /// Whether the model loader gives a non-zero handle for `name` (the handle is freed again).
    virtual bool model_loads(const std::string& name) = 0;
    /// Loads `model` and creates the tracker on it; false when either gives 0.
    virtual bool create(const std::string& model = "mini") = 0;
    virtual std::int32_t set_tracked_source_rate(float rate) = 0;
    virtual std::int32_t set_hold_latency(float seconds) = 0;
    virtual std::int32_t set_bypass_mask(std::uint32_t mask) = 0;
    /// One hop: `rows` holds the feed's rows of 128 samples back to back.
    virtual HopOutput process(std::span<const float> rows) = 0;
    /// Destroys the tracker and frees the model. Idempotent.
    virtual void destroy() = 0;
};

/// A fresh instance of the module file `module`.
std::unique_ptr<TrackerBlock> wasm_tracker(const std::string& module);
/// The shipped native library, its instance-wide values back at their defaults.
std::unique_ptr<TrackerBlock> native_tracker();

/// What a recording build (TK_DOA_RECORDING) of `tracker`'s instance holds. Wasm drivers only.
struct Recorded {
    std::string log;
    std::vector<float> geometry;  ///< seven floats a mic, the geometry in force
    std::vector<std::uint32_t> columns;
    std::uint32_t width = 0;
    std::string model;
    std::vector<float> input;  ///< the last input block
    std::vector<float> grid;   ///< x, y, z of each direction of the last tracker created
};
Recorded recorded(TrackerBlock& tracker);

/// Calls the module's allocator: the address of `size` bytes (0 when refused), whether it is
/// 16-aligned and zero-filled, then frees it; also frees address 0. Wasm drivers only.
struct Allocation {
    std::uint32_t address = 0;
    bool aligned = false, zeroed = false;
};
Allocation allocate_and_free(TrackerBlock& tracker, std::uint32_t size);

}  // namespace kit_test
