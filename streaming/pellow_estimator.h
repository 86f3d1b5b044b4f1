#pragma once
#include "doa/orbeck_doa_engine.h"  // ModuleOpener taken by value
#include "foundation/error.h"       // PellowDoaError's base
#include "signal/audio_buffer.h"    // AudioView taken by value

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarkel::plugin_hosts::wasm {
class WasmLibrary;
}
namespace wasm_rt {
class Value;
}

// What the Pellow kit's two direction estimators share: the reading they return, the interface by
// which a caller holds either one, and the staging of channel blocks in the private instance of
// the shipped kit module that each runs its block in.
//
//     std::unique_ptr<PellowEstimator> est = std::make_unique<PellowDoaStream>(true);
//     PellowDoaReading r = est->chunk(w, x, y, z);   // AlgoInputError for a bad block
//     est->close();                                  // or let it go out of scope
//
// Threads: an estimator is used by one thread at a time and holds no lock; two estimators share
// nothing but the compiled module, so they may run on separate threads. Qt-free.
namespace tarkel::streaming {

/// One Pellow DoA reading: azimuth counter-clockwise seen from above (0 ahead, 90 to the left) in
/// [0, 360], elevation positive downward (0 at the horizon), intensity in [0, 1].
struct PellowDoaReading {
    double azimuth_deg = 0.0;
    double elevation_deg = 0.0;
    double intensity = 0.0;
    friend bool operator==(const PellowDoaReading&, const PellowDoaReading&) = default;
};

/// A failure of an estimator itself (closed, or its block refused creation); the message is one
/// line shown unchanged.
class PellowDoaError : public tarkel::Error {
public:
    using Error::Error;
};

/// A Standard or a Light estimator, so one can replace the other at the same call site.
class PellowEstimator {
public:
    virtual ~PellowEstimator() = default;
    /// The reading after one batch: one block per channel, 48000 Hz, equal lengths (0 included).
    /// Successive calls continue one stream. The Light estimator never looks at `z`. Throws
    /// AlgoInputError for a block that is not 1-D or blocks of unequal lengths (the estimator stays
    /// as it was), PellowDoaError once closed, and the host's error for a failing module call.
    virtual PellowDoaReading chunk(signal::AudioView w, signal::AudioView x, signal::AudioView y,
                                   signal::AudioView z) = 0;
    /// Releases everything the estimator allocated in module memory; again does nothing.
    virtual void close() = 0;
    /// How strongly `last`, this estimator's latest reading, holds a talker, in [0, 1], for a
    /// score to count: its intensity, unless the estimator shapes that for display.
    [[nodiscard]] virtual double presence(const PellowDoaReading& last) const { return last.intensity; }
};

namespace detail {

/// One estimator's private instance: its block's state record, one staging buffer per channel
/// and the 12-byte result area, all in the instance's memory. Exports are looked up at their call,
/// so a missing one fails naming itself.
class PellowInstance {
public:
    /// Azimuth, elevation and a third value, three 32-bit floats.
    static constexpr std::uint32_t RESULT_BYTES = 12;

    PellowInstance(const doa::ModuleOpener& open_module, std::size_t channels);
    ~PellowInstance();
    PellowInstance(const PellowInstance&) = delete;
    PellowInstance& operator=(const PellowInstance&) = delete;

    /// Calls export `name`; its first result as a 32-bit integer (0 when it has none).
    std::int32_t call(std::string_view name, std::initializer_list<wasm_rt::Value> args) const;
    /// A zero-filled area; throws plugin_hosts::PluginError "vmblock_malloc failed (<n> bytes)"
    /// when the module gives 0 for a non-zero size.
    std::uint32_t allocate(std::uint32_t size) const;
    void release(std::uint32_t address) const;

    /// Makes room for `n` samples a channel (new buffers allocated before the old ones are freed,
    /// capacity never shrinks, nothing for n = 0 within it) and writes each block into its buffer.
    void stage(std::span<const std::span<const float>> blocks);
    /// Three little-endian floats at the result area.
    [[nodiscard]] std::array<float, 3> read_result() const;

    /// Frees the staging buffers and the result area (in that order), each set to 0.
    void release_buffers();

    std::uint32_t state = 0;
    std::uint32_t doa_buf = 0;
    std::array<std::uint32_t, 4> bufs{};  ///< W, X, Y, Z; only `channels` of them used
    std::size_t max_n = 0;

private:
    std::unique_ptr<plugin_hosts::wasm::WasmLibrary> lib_;
    std::size_t channels_;
};

}  // namespace detail

}  // namespace tarkel::streaming
