#pragma once
#include "doa/engine_spec.h"  // EngineSpec held and DEFAULT_SPEC as the default

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace tarkel::foundation {
class Value;
}
namespace tarkel::plugin_hosts::wasm {
class WasmLibrary;
}

// One running DoA tracker: the four-spaced-cardioid tracker block of the shipped kit module,
// driven through that block's named exports in a private instance of the module (never through
// the kit ABI). Construction describes the array to the block, checks its configuration, loads
// the model it borrows, chooses the grid, creates the tracker and allocates the hop areas; it
// either returns an open engine or throws, never a half-built one. The engine is fed one hop at a
// time and returns the three tracks of each:
//
//     OrbeckDoaEngine engine(true, spec);                   // throws DoaEngineError
//     for (...) tracks = engine.process_hop(HopView::matrix(rows, 12, HOP_SIZE), spec.input_gain);
//     engine.set_hold_latency(0.5);                         // from the next hop
//     // leaving the scope closes it; close() may come earlier, from any thread
//
// Threads: one mutex serialises every entry into the instance (its store must never be entered
// from two threads at once), so hops may come from one worker thread while the GUI thread
// switches the gate and the hold and closes the engine. The hops of one engine come from one
// thread at a time. The spec is an immutable snapshot replaced whole by the controls. Two
// engines share nothing but the compiled module. Qt-free.
namespace tarkel::doa {

/// One direction of arrival: (x, y, z) in the array frame (+x right, +y up, +z ahead) scaled by
/// the tracker's confidence, so its length is `energy`; energy 0 means the slot is not locked.
struct DoaTrack {
    float x = 0.0f, y = 0.0f, z = 0.0f, energy = 0.0f;

    /// Whether the slot is locked onto a source.
    [[nodiscard]] bool lit() const { return energy > 0.0f; }
    friend bool operator==(const DoaTrack&, const DoaTrack&) = default;
};

/// One hop as handed to the engine: rows of samples, channel-major, sample s of row r at
/// `samples[r * row_stride + s]`; or, for a caller's mistake, a plain vector of `length` samples.
/// A view: the samples belong to the caller for the duration of the call.
struct HopView {
    const float* samples = nullptr;
    std::size_t rows = 0;
    std::size_t length = 0;      ///< samples per row (the second dimension)
    std::size_t row_stride = 0;  ///< floats from one row to the next
    bool is_vector = false;

    /// `rows` x `length` samples, rows `row_stride` floats apart (0: `length`).
    [[nodiscard]] static HopView matrix(const float* samples, std::size_t rows, std::size_t length,
                                        std::size_t row_stride = 0) {
        return HopView{samples, rows, length, row_stride ? row_stride : length, false};
    }
    [[nodiscard]] static HopView vector(std::span<const float> samples) {
        return HopView{samples.data(), 0, samples.size(), samples.size(), true};
    }
};

/// Opens the instance an engine runs in: a fresh instance of a kit module file with its own
/// store. Throws plugin_hosts::PluginError when the module cannot be had.
using ModuleOpener = std::function<plugin_hosts::wasm::WasmLibrary()>;

/// A running tracker as a live window drives it: hops from its worker, the gate and the hold from
/// the controls, close from the stop path. OrbeckDoaEngine is the one real tracker; window tests
/// put a fake behind it.
class DoaTracker {
public:
    virtual ~DoaTracker() = default;
    /// True while the tracker exists. Any thread.
    [[nodiscard]] virtual bool ok() const = 0;
    /// The tracks of one hop, or none once closed.
    [[nodiscard]] virtual std::vector<DoaTrack> process_hop(const HopView& hop, double gain = 1.0) = 0;
    /// Whether the tracker's voice gate passed its latest analysis of the hops as speech and found
    /// a source in it (with the gate bypassed, whether it found a source). A tracker without such a
    /// report never claims one. Any thread.
    [[nodiscard]] virtual bool voice_heard() const { return false; }
    /// The voice-activity gate in force (true) or bypassed, from the next hop.
    virtual void set_vad(bool on) = 0;
    /// The output hold in seconds, from the next hop.
    virtual void set_hold_latency(double latency_s) = 0;
    /// Ends the tracker; any number of calls, from any thread.
    virtual void close() = 0;
};

class OrbeckDoaEngine final : public DoaTracker {
public:
    /// A fresh instance of the shipped kit module (plugin_hosts' open_bundled_instance).
    [[nodiscard]] static ModuleOpener shipped_module();

    /// A tracker for `spec`, its voice-activity gate in force from the first hop when `vad`, in an
    /// instance `open_module` makes. Throws DoaEngineError for an unknown array, a module that
    /// cannot be opened (the PluginError kept as its cause), lacks an export a requested feature
    /// needs, or refuses the geometry, grid, speed of sound, model or creation; signal's
    /// InvalidArgument for a model name that is not ASCII; a failing export's error otherwise.
    explicit OrbeckDoaEngine(bool vad = true, const EngineSpec& spec = DEFAULT_SPEC,
                             ModuleOpener open_module = shipped_module());
    /// Closes the engine; nothing it raises leaves.
    ~OrbeckDoaEngine() override;
    OrbeckDoaEngine(const OrbeckDoaEngine&) = delete;
    OrbeckDoaEngine& operator=(const OrbeckDoaEngine&) = delete;

    /// The description in force; the controls replace it by an updated copy. Any thread.
    [[nodiscard]] std::shared_ptr<const EngineSpec> spec() const { return spec_.load(); }
    /// True while the tracker exists. Any thread, without the lock.
    [[nodiscard]] bool ok() const override { return doa_.load() != 0; }

    /// The tracks of one hop, slot 0 first (N_TRACKS of them), or none once closed (then the hop
    /// is not looked at). The hop is `HOP_SIZE` samples of at least min_channels rows, each sample
    /// multiplied by `gain` in single precision before the tracker; on the ring grid a track behind
    /// the array is folded to the front. Throws signal's InvalidArgument "hop must be (n_channels,
    /// 128), got (8, 64)", "DoA needs 4 channels, got 3" or "input column -5 is out of range for a
    /// 4-channel hop" before anything is fed; a tracker error as the instance raised it.
    [[nodiscard]] std::vector<DoaTrack> process_hop(const HopView& hop, double gain = 1.0) override;
    /// The tracker's raw peaks of its latest analysis frame: there are some only when its voice
    /// gate passed the frame (or is bypassed) and a direction stood out. False once closed.
    [[nodiscard]] bool voice_heard() const override { return voice_heard_.load(); }
    /// The voice-activity gate in force (true) or bypassed, from the next hop. Nothing once closed.
    void set_vad(bool on) override;
    /// How fast a tracked direction follows new observations, from the next hop; `spec` records
    /// it. Nothing once closed. The Value form takes numbers, booleans and numeric texts and throws
    /// signal's InvalidArgument for anything else.
    void set_tracked_source_rate(double rate);
    void set_tracked_source_rate(const foundation::Value& rate);
    /// The output hold (EngineSpec::clamp_hold of the value), from the next hop; `spec` records
    /// it. Throws DoaEngineError when the module has no hold and the clamped value is above 0.
    /// Nothing once closed.
    void set_hold_latency(double latency_s) override;
    void set_hold_latency(const foundation::Value& latency_s);
    /// Destroys the tracker, frees the model and the hop areas; release errors are ignored and
    /// every handle reads 0 after it. Any number of calls, from any thread.
    void close() override;

    /// Throws DoaEngineError "This build of vmblock_tarkels.vmp2 has no <name>(), so <what> can't
    /// be used. Rebuild it with 'build.bat wasm'." unless `lib` exports `name`.
    static void _require_export(const plugin_hosts::wasm::WasmLibrary& lib, std::string_view name,
                                std::string_view what);
    /// Hands `mics` (millimetres; metres to the tracker) on feed columns `cols` of an `n_in`-wide
    /// feed to the tracker block of `lib`, before any tracker is created there. Throws
    /// DoaEngineError when the export is missing or the block rejects the geometry.
    static void _push_mic_geometry(plugin_hosts::wasm::WasmLibrary& lib, std::span<const MicRecord> mics,
                                   std::span<const int> cols, int n_in);

private:
    struct Instance;

    void construct(bool vad, const ModuleOpener& open_module);
    void update_spec(const std::function<void(EngineSpec&)>& change);
    void _close_locked();

    std::mutex lock_;  // guards every entry into the instance and the handles below
    std::unique_ptr<Instance> lib_;
    std::atomic<std::uint32_t> doa_{0};
    std::atomic<bool> voice_heard_{false};
    std::uint32_t blob_ = 0;
    std::uint32_t sig_buf_ = 0;
    std::uint32_t tracks_buf_ = 0;
    std::uint32_t dirs_buf_ = 0;
    std::atomic<std::shared_ptr<const EngineSpec>> spec_;
    // What shapes a hop, fixed at construction (the controls never change these fields).
    bool generic_ = false;
    bool ring_ = false;
    int feed_ = N_INPUT_CHANNELS;
    int need_ = N_INPUT_CHANNELS;
    std::vector<int> input_cols_;
};

}  // namespace tarkel::doa
