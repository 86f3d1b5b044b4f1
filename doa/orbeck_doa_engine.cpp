/*
 * Runs a direction-of-arrival tracker that lives inside a WebAssembly module. Construction opens
 * the module, hands it the mic geometry, noise model and search grid, and only then creates the
 * tracker and the memory areas that the hops reuse. Each hop is scaled into the module's memory,
 * processed there, and its tracks and peaks are copied out. The lock covers each use of the module
 * after construction, and a tracker handle of zero means closed: hops then return nothing and
 * controls do nothing. The spec is an immutable snapshot, replaced as a whole when a control
 * succeeds.
 */
#include "doa/orbeck_doa_engine.h"

#include "foundation/console.h"
#include "foundation/json_value.h"
#include "foundation/text.h"
#include "plugin_hosts/plugin_wasm.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <string>

namespace tarkel::doa {

namespace {

namespace wasm = plugin_hosts::wasm;
using wasm_rt::Value;

// Floats and u32 values are copied to and from the instance byte for byte, with no swapping.
static_assert(std::endian::native == std::endian::little, "the instance's memory is little-endian, as is this host");

constexpr std::uint32_t CONFIG_SIZE = 24;     // six u32: channels, -, hop length, -, -, -
constexpr std::uint32_t TRACK_SIZE = 20;      // "<ffffI"
constexpr std::uint32_t DIRECTION_SIZE = 16;  // "<ffff"
constexpr int N_DIRECTIONS = 2;
constexpr std::uint32_t ROW_BYTES = HOP_SIZE * 4;

constexpr std::string_view GEOMETRY_EXPORT = "vmblock_spaced_cardioids_doa_set_mic_geometry";

// An export without a result reads as 0, which means success where a status is expected and
// failure where an address or handle is.
std::int32_t i32_of(const std::vector<Value>& results) { return results.empty() ? 0 : results.front().i32(); }

constexpr std::string_view RATE_EXPORT = "vmblock_spaced_cardioids_doa_set_tracked_source_rate";

// Calls export `name` with `leading` and then `value` as the floating-point type the export
// declares for it (the block's own builds take f32; a build taking f64 gets f64). A missing
// export fails as the library fails it.
std::vector<Value> call_with_real(const wasm::WasmLibrary& lib, std::string_view name, std::vector<Value> leading,
                                  double value) {
    // Looked up before the type is inspected, so a missing export is reported by this line.
    const wasm::WasmLibrary::Callable call = lib[name];
    const wasm_rt::Func func = lib.exports.func(name);
    const wasm_rt::FuncType& type = func.type();
    // `value` lands right after the leading arguments: with one tracker handle in front, its
    // declared type is params[1].
    const std::size_t index = leading.size();
    const bool wide = index < type.params.size() && type.params[index] == wasm_rt::ValType::f64;
    leading.push_back(wide ? Value::f64(value) : Value::f32(static_cast<float>(value)));
    return call(leading);
}

// An area of the instance's memory; 0 is refused, as no area of a non-zero size lives there.
std::uint32_t allocate(wasm::WasmLibrary& lib, std::uint32_t size) {
    const auto address = static_cast<std::uint32_t>(i32_of(lib["vmblock_malloc"]({Value::u32(size)})));
    if (address == 0 && size != 0) throw DoaEngineError("vmblock_malloc failed (" + std::to_string(size) + " bytes)");
    return address;
}

void release(wasm::WasmLibrary& lib, std::uint32_t address) { lib["vmblock_free"]({Value::u32(address)}); }

// Runs `body`, then frees `address` whether `body` returned or threw; the body's error goes on.
template <class Body>
void with_area(wasm::WasmLibrary& lib, std::uint32_t address, Body&& body) {
    try {
        body();
    } catch (...) {
        release(lib, address);
        throw;
    }
    release(lib, address);
}

// The result only views `values`, which must outlive it.
template <class T>
std::span<const std::uint8_t> bytes_of(std::span<const T> values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

// One-row text for the error message: a vector of 100 samples gives "(100,)", a block of 8 rows
// "(8, 100)".
std::string shape_text(const HopView& hop) {
    if (hop.is_vector) return "(" + std::to_string(hop.length) + ",)";
    return "(" + std::to_string(hop.rows) + ", " + std::to_string(hop.length) + ")";
}

}  // namespace

struct OrbeckDoaEngine::Instance {
    wasm::WasmLibrary lib;
};

// Nothing is opened here; the module is loaded when construct calls the returned opener.
ModuleOpener OrbeckDoaEngine::shipped_module() {
    return [] { return wasm::open_bundled_instance(); };
}

// ---- construction (the caller's thread; no other thread can reach the engine yet) ----

OrbeckDoaEngine::OrbeckDoaEngine(bool vad, const EngineSpec& spec, ModuleOpener open_module)
    : spec_(std::make_shared<const EngineSpec>(spec)) {
    construct(vad, open_module);
}

void OrbeckDoaEngine::construct(bool vad, const ModuleOpener& open_module) {
    // Holding the pointer keeps the spec alive for as long as `s` refers into it.
    const std::shared_ptr<const EngineSpec> held = spec_.load();
    const EngineSpec& s = *held;
    // A generic array has no preset to fall back on, so one without mics is refused with the same
    // error as an unknown name.
    if (!is_known_array(s.array) || (s.is_generic() && (!s.mics || s.mics->empty())))
        throw DoaEngineError("Unknown DoA array " + foundation::quoted(s.array) + ".");

    try {
        lib_ = std::make_unique<Instance>(Instance{open_module()});
    } catch (const plugin_hosts::PluginError& error) {
        throw DoaEngineError(error.what(), std::current_exception());
    }
    wasm::WasmLibrary& lib = lib_->lib;
    generic_ = s.is_generic();
    // The two widths differ when a preset picks its columns: input_cols {0, 1, 2, 3} needs a hop
    // of 4 rows, while the block handed to the module keeps its full 8.
    feed_ = s.feed_channels();
    need_ = s.min_channels();
    ring_ = s.search_grid == "ring";
    // Column picking is for presets only; a generic array passes its columns to the module along
    // with the geometry.
    if (!generic_ && s.input_cols) input_cols_ = *s.input_cols;

    if (generic_) {
        _push_mic_geometry(lib, *s.mics, s.mic_columns.value_or(std::vector<int>{}), feed_);
        // An absent or zero speed makes no call, so the module needs this export only when a speed
        // is really set.
        if (s.sound_speed_mps && *s.sound_speed_mps != 0.0) {
            _require_export(lib, SOUND_SPEED_EXPORT, "the speed of sound");
            if (i32_of(call_with_real(lib, SOUND_SPEED_EXPORT, {}, *s.sound_speed_mps)) != 0)
                throw DoaEngineError("vmblock rejected the speed of sound (" +
                                     foundation::repr_real(*s.sound_speed_mps) + " m/s).");
        }
    } else {
        // Each axis falls back by itself, and a zero or negative size counts as absent: on a 48 x
        // 48 mm board, h_mm = 60 alone gives 60 x 48.
        auto [h, v] = array_default_spacing(s.array);
        if (s.h_mm && *s.h_mm > 0.0) h = *s.h_mm;
        if (s.v_mm && *s.v_mm > 0.0) v = *s.v_mm;
        const std::array<MicRecord, 4> mics = board_mics(s.array, h, v);
        // These are the same rows that process_hop fills from input_cols, so geometry and samples
        // agree on which row belongs to which mic.
        _push_mic_geometry(lib, mics, ENGINE_Y_ROWS, N_INPUT_CHANNELS);
    }

    // The configuration check is best effort: a module that cannot answer is built all the same.
    try {
        const std::uint32_t area = allocate(lib, CONFIG_SIZE);
        with_area(lib, area, [&] {
            // Leaving the body early still frees the area, since with_area releases it after any
            // return.
            if (i32_of(lib["vmblock_spaced_cardioids_doa_get_config"]({Value::u32(area)})) != 0) return;
            std::array<std::uint32_t, 6> config{};
            lib.memory().read(area,
                              std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(config.data()), CONFIG_SIZE));
            if (static_cast<int>(config[0]) != feed_ || config[2] != static_cast<std::uint32_t>(HOP_SIZE))
                foundation::write_err(
                    "[doa-engine] WARNING: wasm module reports n_input_channels=" + std::to_string(config[0]) +
                    " hop=" + std::to_string(config[2]) + ", this build assumes " + std::to_string(feed_) + "/" +
                    std::to_string(HOP_SIZE) + "\n");
        });
    } catch (const std::exception&) {
        // An error of the check itself (a missing export, a trap) leaves only its area freed.
    }

    // One byte more than the name, for the terminating zero.
    const std::uint32_t name = allocate(lib, static_cast<std::uint32_t>(s.model.size() + 1));
    with_area(lib, name, [&] {
        // Tested inside the body so that a refusal also frees the name's area.
        if (!std::all_of(s.model.begin(), s.model.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            throw signal::InvalidArgument("the rnnoise model name " + foundation::quoted(s.model) + " is not ASCII");
        std::vector<std::uint8_t> text(s.model.begin(), s.model.end());
        text.push_back(0);
        lib.memory().write(name, text);
        // The model handle outlives the name's area: the tracker borrows the model, so it is kept
        // until _close_locked frees it.
        blob_ = static_cast<std::uint32_t>(i32_of(lib["rnnoise_model_from_file_name_bin_heavy"]({Value::u32(name)})));
    });
    if (blob_ == 0) {
        // The destructor does not run when a constructor throws, so the release is done by hand
        // before the error leaves.
        close();
        throw DoaEngineError("Couldn't load the rnnoise model " + foundation::quoted(s.model) + ".");
    }

    const std::optional<int> grid = grid_code(s.search_grid);
    if (!grid) throw DoaEngineError("Unknown DoA search grid " + foundation::quoted(s.search_grid) + ".");
    // The default grid without a point count makes no call, so a module without the export still
    // serves it. A ring of 720 points sends 720, and a ring without a count sends 0.
    if (*grid != *grid_code(DEFAULT_SPEC.search_grid) || s.grid_points.value_or(0) != 0) {
        _require_export(lib, SEARCH_GRID_EXPORT, "a custom DoA search grid");
        const int points = s.grid_points.value_or(0);
        if (i32_of(lib[SEARCH_GRID_EXPORT]({Value::i32(*grid), Value::i32(points)})) != 0) {
            close();
            throw DoaEngineError("vmblock rejected the search grid (" + s.search_grid + ", " + std::to_string(points) +
                                 " points).");
        }
    }

    // Geometry, speed of sound and grid were set through calls that take no tracker handle, so
    // they are in place before this one creates the tracker.
    const auto tracker =
        static_cast<std::uint32_t>(i32_of(lib["vmblock_spaced_cardioids_doa_create_v3"]({Value::u32(blob_)})));
    if (tracker == 0) {
        close();
        throw DoaEngineError("Couldn't create the DoA engine.");
    }
    // From here on the handle is non-zero, which is what the hops, the controls and the release
    // test for.
    doa_.store(tracker);

    if (s.tracked_source_rate) call_with_real(lib, RATE_EXPORT, {Value::u32(tracker)}, *s.tracked_source_rate);
    // No hold means no call, so the export is required only when there is something to set.
    if (s.hold_latency_s > 0.0) {
        _require_export(lib, HOLD_EXPORT, "Hold");
        call_with_real(lib, HOLD_EXPORT, {Value::u32(tracker)}, s.hold_latency_s);
    }

    // Allocated once and reused by each hop. The size follows feed_, the number of rows
    // process_hop clears or fills, so feed_ must not change afterwards.
    sig_buf_ = allocate(lib, static_cast<std::uint32_t>(feed_) * ROW_BYTES);
    tracks_buf_ = allocate(lib, N_TRACKS * TRACK_SIZE);
    dirs_buf_ = allocate(lib, N_DIRECTIONS * DIRECTION_SIZE);
    // Comes after the tracker is stored, because set_vad returns without effect while the handle
    // is zero.
    set_vad(vad);
}

void OrbeckDoaEngine::_require_export(const wasm::WasmLibrary& lib, std::string_view name, std::string_view what) {
    if (lib.exports.has_export(name)) return;
    throw DoaEngineError("This build of vmblock_tarkels.vmp2 has no " + std::string(name) + "(), so " +
                         std::string(what) + " can't be used. Rebuild it with 'build.bat wasm'.");
}

void OrbeckDoaEngine::_push_mic_geometry(wasm::WasmLibrary& lib, std::span<const MicRecord> mics,
                                         std::span<const int> cols, int n_in) {
    _require_export(lib, GEOMETRY_EXPORT, "the mic geometry");
    // The one place where positions turn from millimetres into metres: divided in double, then
    // rounded to float.
    std::vector<float> entries;
    // Seven floats for each mic in a fixed order: position, facing, pattern number. A mic at x =
    // 24 mm is sent as 0.024.
    for (const MicRecord& mic : mics)
        for (const double value : {mic.x_mm / 1000.0, mic.y_mm / 1000.0, mic.z_mm / 1000.0, mic.dx, mic.dy, mic.dz,
                                   static_cast<double>(mic.pattern)})
            entries.push_back(static_cast<float>(value));
    const std::vector<std::uint32_t> columns(cols.begin(), cols.end());
    std::int32_t rc = 0;
    // Sizes are in bytes: four mics make 28 floats, so 112 bytes here, and their four columns take
    // 16.
    const std::uint32_t geometry = allocate(lib, static_cast<std::uint32_t>(entries.size() * 4));
    // Zero marks the second area as not yet allocated, so the handler below frees only what
    // exists.
    std::uint32_t column_area = 0;
    try {
        column_area = allocate(lib, static_cast<std::uint32_t>(columns.size() * 4));
        lib.memory().write(geometry, bytes_of(std::span<const float>(entries)));
        lib.memory().write(column_area, bytes_of(std::span<const std::uint32_t>(columns)));
        rc = i32_of(lib[GEOMETRY_EXPORT]({Value::u32(geometry), Value::u32(column_area),
                                          Value::u32(static_cast<std::uint32_t>(mics.size())), Value::i32(n_in)}));
    } catch (...) {
        release(lib, geometry);
        if (column_area) release(lib, column_area);
        throw;
    }
    release(lib, geometry);
    release(lib, column_area);
    // Checked after both areas are freed, so a rejected geometry leaves neither behind.
    if (rc != 0)
        throw DoaEngineError("vmblock rejected the array geometry (" + std::to_string(mics.size()) + " mics, columns " +
                             foundation::literal_int_list(cols) + ", " + std::to_string(n_in) + " input channels).");
}

// ---- controls and release (any thread) ----

void OrbeckDoaEngine::set_vad(bool on) {
    // The handle is read under the lock, so close() on another thread cannot destroy the tracker
    // between the test and the call.
    std::lock_guard guard(lock_);
    const std::uint32_t tracker = doa_.load();
    if (tracker == 0) return;
    // The mask says what to bypass, so its sense is inverted: 0 turns the voice detection on, 1
    // turns it off.
    lib_->lib["vmblock_spaced_cardioids_doa_set_bypass_mask"]({Value::u32(tracker), Value::u32(on ? 0u : 1u)});
}

void OrbeckDoaEngine::set_tracked_source_rate(double rate) {
    {
        // The lock ends with this block, before the spec is updated. If the module call throws or
        // the engine is closed, the spec keeps its former rate.
        std::lock_guard guard(lock_);
        const std::uint32_t tracker = doa_.load();
        if (tracker == 0) return;
        call_with_real(lib_->lib, RATE_EXPORT, {Value::u32(tracker)}, rate);
    }
    update_spec([rate](EngineSpec& changed) { changed.tracked_source_rate = rate; });
}

void OrbeckDoaEngine::set_tracked_source_rate(const foundation::Value& rate) {
    const std::optional<double> number = real_number(rate);
    if (!number) throw signal::InvalidArgument("tracked source rate " + rate.literal() + " is not a number");
    set_tracked_source_rate(*number);
}

void OrbeckDoaEngine::set_hold_latency(double latency_s) {
    // The limited value is both sent and recorded: 2.5 becomes 1.0, -0.2 becomes 0.0.
    const double latency = EngineSpec::clamp_hold(latency_s);
    {
        std::lock_guard guard(lock_);
        const std::uint32_t tracker = doa_.load();
        if (tracker == 0) return;
        // Without the export a hold of zero is accepted and recorded, as there is nothing to
        // switch off; a positive one throws and leaves the spec as it was.
        if (lib_->lib.exports.has_export(HOLD_EXPORT))
            call_with_real(lib_->lib, HOLD_EXPORT, {Value::u32(tracker)}, latency);
        else if (latency > 0.0)
            _require_export(lib_->lib, HOLD_EXPORT, "Hold");
    }
    update_spec([latency](EngineSpec& changed) { changed.hold_latency_s = latency; });
}

void OrbeckDoaEngine::set_hold_latency(const foundation::Value& latency_s) {
    // An unreadable value becomes 0.0 and so switches the hold off, where the rate's counterpart
    // throws.
    set_hold_latency(EngineSpec::clamp_hold(latency_s));
}

// A control on another thread may replace the spec meanwhile: the change is made to whatever is
// in force when it lands, so neither control's field is lost.
void OrbeckDoaEngine::update_spec(const std::function<void(EngineSpec&)>& change) {
    std::shared_ptr<const EngineSpec> current = spec_.load();
    for (;;) {
        EngineSpec changed = *current;
        change(changed);
        // A failed exchange, which the weak form may also report without a rival, reloads
        // `current` and repeats the change on a fresh copy. `change` may therefore run several
        // times and must touch nothing but its argument.
        if (spec_.compare_exchange_weak(current, std::make_shared<const EngineSpec>(std::move(changed)))) return;
    }
}

void OrbeckDoaEngine::close() {
    std::lock_guard guard(lock_);
    _close_locked();
}

// The caller holds lock_. The instance itself stays in lib_ until the engine is destroyed; only
// the handles inside it are released, so a second call finds zeros and does nothing.
void OrbeckDoaEngine::_close_locked() {
    if (!lib_) return;
    wasm::WasmLibrary& lib = lib_->lib;
    // Every step is tried once and its handle forgotten whatever it raised: a release that failed
    // is never tried again. The tracker goes before the model it borrows.
    const auto attempt = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    voice_heard_.store(false);
    // The exchange clears the handle before the destroy call, so even a throwing release leaves
    // the engine closed.
    if (const std::uint32_t tracker = doa_.exchange(0))
        attempt([&] { lib["vmblock_spaced_cardioids_doa_destroy"]({Value::u32(tracker)}); });
    if (const std::uint32_t model = std::exchange(blob_, 0))
        attempt([&] { lib["rnnoise_model_free_heavy"]({Value::u32(model)}); });
    for (std::uint32_t* area : {&sig_buf_, &tracks_buf_, &dirs_buf_})
        if (const std::uint32_t address = std::exchange(*area, 0)) attempt([&] { release(lib, address); });
}

OrbeckDoaEngine::~OrbeckDoaEngine() {
    try {
        close();
    } catch (...) {
        // A lock that cannot be taken at exit leaves the instance to go with the engine.
    }
}

// ---- hops (one thread at a time) ----

std::vector<DoaTrack> OrbeckDoaEngine::process_hop(const HopView& hop, double gain) {
    // A quick exit without the lock. The handle is read again under the lock below, because
    // close() may run in between.
    if (doa_.load() == 0) return {};
    if (hop.is_vector || hop.length != static_cast<std::size_t>(HOP_SIZE))
        throw signal::InvalidArgument("hop must be (n_channels, " + std::to_string(HOP_SIZE) + "), got " +
                                      shape_text(hop));
    if (hop.rows < static_cast<std::size_t>(need_))
        throw signal::InvalidArgument("DoA needs " + std::to_string(need_) + " channels, got " +
                                      std::to_string(hop.rows));

    // The rows of the input block the hop feeds, each with the hop's row it is read from, checked
    // before the lock is taken; the block's other rows are zeros.
    const auto row_of = [&](std::size_t r) { return hop.samples + r * hop.row_stride; };
    std::array<std::pair<int, const float*>, ENGINE_Y_ROWS.size()> fed{};
    std::size_t n_fed = 0;
    if (!generic_ && !input_cols_.empty()) {
        // Entries beyond the number of engine rows are ignored.
        n_fed = std::min(input_cols_.size(), ENGINE_Y_ROWS.size());
        for (std::size_t k = 0; k < n_fed; ++k) {
            const int c = input_cols_[k];
            // A negative column counts from the end: in an 8-row hop -1 reads row 7, while -9
            // gives -1 and is refused. The upper end needs no test here, since need_ is the
            // largest column plus 1 and the hop has at least that many rows.
            const long long index = c < 0 ? static_cast<long long>(hop.rows) + c : c;
            if (index < 0)
                throw signal::InvalidArgument("input column " + std::to_string(c) + " is out of range for a " +
                                              std::to_string(hop.rows) + "-channel hop");
            fed[k] = {ENGINE_Y_ROWS[k], row_of(static_cast<std::size_t>(index))};
        }
    }
    // The block is built straight in the module's memory, where a block of the host's would be
    // copied in again: the hop's rows times the gain, in float.
    const auto g = static_cast<float>(gain);
    const auto put_row = [g](std::uint8_t* into, const float* row) {
        for (int s = 0; s < HOP_SIZE; ++s) {
            const float value = row[s] * g;
            std::memcpy(into + static_cast<std::size_t>(s) * sizeof(float), &value, sizeof(float));
        }
    };

    // Results are copied here under the lock and decoded after it is released, which keeps the
    // locked stretch short.
    std::array<std::uint8_t, N_TRACKS * TRACK_SIZE> raw{};
    std::array<float, N_DIRECTIONS * DIRECTION_SIZE / 4> peaks{};
    {
        std::lock_guard guard(lock_);
        const std::uint32_t tracker = doa_.load();
        if (tracker == 0) return {};
        wasm::WasmLibrary& lib = lib_->lib;
        // The view is taken anew for each hop and used up before the module runs again, because a
        // WebAssembly memory may move when it grows.
        const std::span<std::uint8_t> block =
            lib.memory().bytes(sig_buf_, static_cast<std::uint64_t>(feed_) * ROW_BYTES);
        if (n_fed > 0) {
            // Clears what the previous hop left, as only the picked rows are written below.
            std::fill(block.begin(), block.end(), std::uint8_t{0});
            for (std::size_t k = 0; k < n_fed; ++k)
                put_row(block.data() + static_cast<std::size_t>(fed[k].first) * ROW_BYTES, fed[k].second);
        } else {
            // For a generic array, and for a preset without input_cols, need_ equals feed_, so the
            // earlier row test covers these reads. Further rows of the hop are ignored.
            for (int r = 0; r < feed_; ++r)
                put_row(block.data() + static_cast<std::size_t>(r) * ROW_BYTES, row_of(static_cast<std::size_t>(r)));
        }
        lib["vmblock_spaced_cardioids_doa_process_block"](
            {Value::u32(tracker), Value::u32(sig_buf_), Value::u32(tracks_buf_), Value::u32(dirs_buf_)});
        lib.memory().read(tracks_buf_, raw);
        lib.memory().read(dirs_buf_, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(peaks.data()),
                                                             N_DIRECTIONS * DIRECTION_SIZE));
    }
    // A peak's steered power is its fourth value; records without a peak are all zeros.
    bool heard = false;
    // Four floats to a record, so the powers sit at indexes 3 and 7; one above zero is enough.
    for (int i = 0; i < N_DIRECTIONS; ++i) heard = heard || peaks[static_cast<std::size_t>(i) * 4 + 3] > 0.0f;
    voice_heard_.store(heard);

    std::vector<DoaTrack> tracks(N_TRACKS);
    for (int t = 0; t < N_TRACKS; ++t) {
        DoaTrack& track = tracks[static_cast<std::size_t>(t)];
        // Copies the four leading floats of a 20-byte record and leaves its trailing u32 unread;
        // record 1 starts at byte 20. DoaTrack must therefore begin with four floats in the
        // record's order.
        std::memcpy(&track, raw.data() + t * TRACK_SIZE, sizeof(float) * 4);
        // The ring cannot tell front from back for a planar array: a track behind is its mirror.
        if (ring_ && track.z < 0.0f) track.z = -track.z;
    }
    return tracks;
}

}  // namespace tarkel::doa
