/*
 * Drives one tracker through two interchangeable implementations of the same interface, one
 * calling exports of a WebAssembly instance and one calling functions looked up in a native shared
 * library. In the WebAssembly driver, arguments that are arrays or text are first copied into the
 * instance's memory, while the native driver hands over host pointers directly. Both turn the
 * bytes a hop writes into a HopOutput through one shared decoder, so their results can be compared
 * field by field or byte by byte. A geometry has to be set before create, which needs a model, and
 * create has to succeed before process. The helpers at the end read recorded state and exercise
 * the allocator, and accept only the WebAssembly driver.
 */
#include "tracker_block.h"

#include "plugin_hosts/plugin_wasm.h"
#include "vmblock/tarkels/doa_tracker.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kit_test {
namespace {

namespace wasm = tarkel::plugin_hosts::wasm;
using wasm_rt::Value;

// Three track records of 20 bytes and two direction records of 16 bytes: 60 + 32 = 92 bytes a hop.
constexpr std::uint32_t TRACKS_BYTES = 60, DIRECTIONS_BYTES = 32;

// Each track record is four floats followed by a 32-bit id, so track t starts at 20 * t; the id of
// track 2 sits at 20 * 2 + 16 = 56, the last four bytes before the directions. Copying field by
// field keeps the decoder independent of how the compiler lays out TrackRecord. The input must
// hold at least 92 bytes; nothing here checks that.
HopOutput decode(std::vector<std::uint8_t> bytes) {
    HopOutput out;
    for (int t = 0; t < 3; ++t) {
        TrackRecord& r = out.tracks[t];
        std::memcpy(&r.x, bytes.data() + 20 * t, 4);
        std::memcpy(&r.y, bytes.data() + 20 * t + 4, 4);
        std::memcpy(&r.z, bytes.data() + 20 * t + 8, 4);
        std::memcpy(&r.energy, bytes.data() + 20 * t + 12, 4);
        std::memcpy(&r.id, bytes.data() + 20 * t + 16, 4);
    }
    // Direction 0 covers bytes 60 to 75 and direction 1 bytes 76 to 91.
    for (int i = 0; i < 2; ++i) std::memcpy(out.directions[i].data(), bytes.data() + TRACKS_BYTES + 16 * i, 16);
    // The move comes last because every copy above still reads from bytes.
    out.bytes = std::move(bytes);
    return out;
}

// Gives the raw host representation of the elements, so T must be trivially copyable. The empty
// case skips memcpy, whose pointers must not be null even for zero bytes.
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// ---- through a WebAssembly instance ----

class WasmTracker final : public TrackerBlock {
public:
    // The lambda lets lib_ be built in one step from the instantiated pair: the store is moved
    // into the library, which then owns it along with the exports.
    explicit WasmTracker(const std::string& module)
        : lib_([&] {
              const wasm::LoadedModule loaded = wasm::load_module(module);
              wasm::InstancePair pair = wasm::instantiate(loaded.module, *loaded.linker);
              return wasm::WasmLibrary(std::move(pair.store), pair.exports);
          }()) {}
    // Members are destroyed after this body, so lib_ can still run the module's own destroy and
    // free calls here.
    ~WasmTracker() override { destroy(); }

    // The copies in module memory live only for the duration of the call. Neither n nor width is
    // checked against the vectors; n microphones need 7 * n floats and n columns.
    std::int32_t set_mic_geometry(const std::vector<float>& entries, const std::vector<std::uint32_t>& columns,
                                  std::uint32_t n, std::uint32_t width) override {
        const std::uint32_t e = place(bytes_of(entries)), c = place(bytes_of(columns));
        const std::int32_t rc = i32("vmblock_spaced_cardioids_doa_set_mic_geometry",
                                    {Value::u32(e), Value::u32(c), Value::u32(n), Value::u32(width)});
        release(e);
        release(c);
        // A refused geometry leaves the old width in place, so the driver's idea of the feed
        // changes only with an accepted call.
        if (rc == 0) width_ = width;
        return rc;
    }
    std::int32_t set_search_grid(std::int32_t code, std::int32_t points) override {
        return i32("vmblock_spaced_cardioids_doa_set_search_grid", {Value::i32(code), Value::i32(points)});
    }
    std::int32_t set_sound_speed(float speed) override {
        return i32("vmblock_spaced_cardioids_doa_set_sound_speed", {Value::f32(speed)});
    }
    // The area holds six 32-bit values, 6 * 4 = 24 bytes. It is read and released before the
    // result is tested, so a failing call frees it too.
    std::optional<std::array<std::uint32_t, 6>> get_config() override {
        const std::uint32_t area = place(std::vector<std::uint8_t>(24));
        const std::int32_t rc = i32("vmblock_spaced_cardioids_doa_get_config", {Value::u32(area)});
        std::array<std::uint32_t, 6> record{};
        const auto bytes = lib_.memory().read(area, 24);
        std::memcpy(record.data(), bytes.data(), 24);
        release(area);
        if (rc != 0) return std::nullopt;
        return record;
    }
    bool model_loads(const std::string& name) override {
        const std::uint32_t model = load_model(name);
        if (model) lib_["rnnoise_model_free_heavy"]({Value::u32(model)});
        return model != 0;
    }
    // Sizes the hop buffers from the width in force now: width 8 gives 8 * 128 = 1024 samples and
    // a 4096-byte input area. A later geometry change does not resize them. When the tracker
    // cannot be created, model_ stays held until destroy frees it. Call destroy before creating
    // again, because the stored handles are overwritten.
    bool create(const std::string& model) override {
        model_ = load_model(model);
        if (!model_) return false;
        doa_ = static_cast<std::uint32_t>(i32("vmblock_spaced_cardioids_doa_create_v3", {Value::u32(model_)}));
        if (!doa_) return false;
        rows_ = width_ * 128;
        input_ = malloc(rows_ * 4);
        output_ = malloc(TRACKS_BYTES + DIRECTIONS_BYTES);
        return true;
    }
    std::int32_t set_tracked_source_rate(float rate) override {
        return i32("vmblock_spaced_cardioids_doa_set_tracked_source_rate", {Value::u32(doa_), Value::f32(rate)});
    }
    std::int32_t set_hold_latency(float seconds) override {
        return i32("vmblock_spaced_cardioids_doa_set_hold_latency", {Value::u32(doa_), Value::f32(seconds)});
    }
    std::int32_t set_bypass_mask(std::uint32_t mask) override {
        return i32("vmblock_spaced_cardioids_doa_set_bypass_mask", {Value::u32(doa_), Value::u32(mask)});
    }
    HopOutput process(std::span<const float> rows) override {
        // The input area was allocated for exactly rows_ samples, so a longer hop would write past
        // its end.
        if (rows.size() != rows_) throw std::runtime_error("a hop of another width than the tracker reads");
        std::vector<std::uint8_t> in(rows.size() * 4);
        std::memcpy(in.data(), rows.data(), in.size());
        lib_.memory().write(input_, in);
        // Tracks and directions are separate output arguments, but they point into one area 60
        // bytes apart, which lets a single 92-byte read fetch both.
        i32("vmblock_spaced_cardioids_doa_process_block",
            {Value::u32(doa_), Value::u32(input_), Value::u32(output_), Value::u32(output_ + TRACKS_BYTES)});
        return decode(lib_.memory().read(output_, TRACKS_BYTES + DIRECTIONS_BYTES));
    }
    // The tracker goes before the model it was created on. Zeroing the handles afterwards turns a
    // second call, such as the one from the destructor, into a no-op.
    void destroy() override {
        if (doa_) lib_["vmblock_spaced_cardioids_doa_destroy"]({Value::u32(doa_)});
        if (model_) lib_["rnnoise_model_free_heavy"]({Value::u32(model_)});
        release(input_);
        release(output_);
        doa_ = model_ = input_ = output_ = 0;
    }

    // ---- the recording build and the allocator ----

    std::string text_at(std::uint32_t address) const { return wasm::_read_cstr(lib_.memory(), address); }
    // Copies the elements out, so the result stays valid when module memory changes later. A count
    // of 0 gives an empty vector.
    template <class T>
    std::vector<T> array_at(std::uint32_t address, std::uint32_t count) const {
        std::vector<T> out(count);
        const auto bytes = lib_.memory().read(address, count * sizeof(T));
        if (count) std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }
    std::uint32_t u32(std::string_view name) const { return static_cast<std::uint32_t>(i32(name, {})); }
    std::uint32_t malloc(std::uint32_t size) {
        return static_cast<std::uint32_t>(i32("vmblock_malloc", {Value::u32(size)}));
    }
    // Skips address 0, which lets destroy run on a driver whose create failed or was never called;
    // free_address passes 0 on to the module instead.
    void release(std::uint32_t address) {
        if (address) lib_["vmblock_free"]({Value::u32(address)});
    }
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size) const {
        return lib_.memory().read(address, size);
    }
    void write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) { lib_.memory().write(address, bytes); }
    void free_address(std::uint32_t address) { lib_["vmblock_free"]({Value::u32(address)}); }

private:
    // Exports without a result yield 0 here, so a 0 from such a call says nothing about success.
    // Handles and addresses also come back through this signed value, and callers cast them to
    // unsigned, which keeps the upper half of the 32-bit range intact.
    std::int32_t i32(std::string_view name, std::initializer_list<Value> args) const {
        const auto results = lib_[name](args);
        return results.empty() ? 0 : results[0].i32();
    }
    // The caller owns the returned area and has to release it.
    std::uint32_t place(const std::vector<std::uint8_t>& bytes) {
        const std::uint32_t address = malloc(static_cast<std::uint32_t>(bytes.size()));
        if (!bytes.empty()) lib_.memory().write(address, bytes);
        return address;
    }
    std::uint32_t load_model(const std::string& name) {
        std::vector<std::uint8_t> text(name.begin(), name.end());
        // The export reads a C string, and the copied characters do not include a terminator.
        text.push_back(0);
        const std::uint32_t area = place(text);
        const auto model =
            static_cast<std::uint32_t>(i32("rnnoise_model_from_file_name_bin_heavy", {Value::u32(area)}));
        release(area);
        return model;
    }

    wasm::WasmLibrary lib_;
    // Zero in a handle or address means nothing is held. rows_ counts samples in a whole hop, not
    // rows.
    std::uint32_t doa_ = 0, model_ = 0, input_ = 0, output_ = 0, rows_ = 0, width_ = 8;
};

// ---- natively ----

struct NativeApi {
    // Taking each type from the header's declaration makes a signature change there reach these
    // pointers at compile time. decltype does not evaluate its operand, so none of these functions
    // has to be linked in.
    decltype(&vmblock_spaced_cardioids_doa_set_mic_geometry) set_mic_geometry;
    decltype(&vmblock_spaced_cardioids_doa_set_search_grid) set_search_grid;
    decltype(&vmblock_spaced_cardioids_doa_set_sound_speed) set_sound_speed;
    decltype(&vmblock_spaced_cardioids_doa_get_config) get_config;
    decltype(&rnnoise_model_from_file_name_bin_heavy) model_from_name;
    decltype(&rnnoise_model_free_heavy) model_free;
    decltype(&vmblock_spaced_cardioids_doa_create_v3) create;
    decltype(&vmblock_spaced_cardioids_doa_set_tracked_source_rate) set_rate;
    decltype(&vmblock_spaced_cardioids_doa_set_hold_latency) set_hold;
    decltype(&vmblock_spaced_cardioids_doa_set_bypass_mask) set_bypass;
    decltype(&vmblock_spaced_cardioids_doa_process_block) process;
    decltype(&vmblock_spaced_cardioids_doa_destroy) destroy;
};

// F cannot be deduced from the arguments, so callers name it. A missing export throws with its
// name at lookup, instead of leaving a null pointer to be called later.
template <class F>
F symbol(void* library, const char* name) {
    void* found = dlsym(library, name);
    if (!found) throw std::runtime_error(std::string("the native kits lack ") + name);
    return reinterpret_cast<F>(found);
}

// The library is opened and its symbols resolved once, on first use, and all native drivers share
// the table. If the lambda throws, the static stays uninitialized and the next call tries again.
// The library is never closed, so the pointers stay valid for the rest of the process.
const NativeApi& native_api() {
    static const NativeApi api = [] {
        // RTLD_NOW makes unresolved functions fail here rather than at a first call, and
        // RTLD_LOCAL keeps the library's symbols from satisfying references in libraries loaded
        // later.
        void* library = dlopen(TARKEL_NATIVE_KITS, RTLD_NOW | RTLD_LOCAL);
        if (!library) throw std::runtime_error(dlerror());
        NativeApi a{};
        a.set_mic_geometry =
            symbol<decltype(a.set_mic_geometry)>(library, "vmblock_spaced_cardioids_doa_set_mic_geometry");
        a.set_search_grid =
            symbol<decltype(a.set_search_grid)>(library, "vmblock_spaced_cardioids_doa_set_search_grid");
        a.set_sound_speed =
            symbol<decltype(a.set_sound_speed)>(library, "vmblock_spaced_cardioids_doa_set_sound_speed");
        a.get_config = symbol<decltype(a.get_config)>(library, "vmblock_spaced_cardioids_doa_get_config");
        a.model_from_name = symbol<decltype(a.model_from_name)>(library, "rnnoise_model_from_file_name_bin_heavy");
        a.model_free = symbol<decltype(a.model_free)>(library, "rnnoise_model_free_heavy");
        a.create = symbol<decltype(a.create)>(library, "vmblock_spaced_cardioids_doa_create_v3");
        a.set_rate = symbol<decltype(a.set_rate)>(library, "vmblock_spaced_cardioids_doa_set_tracked_source_rate");
        a.set_hold = symbol<decltype(a.set_hold)>(library, "vmblock_spaced_cardioids_doa_set_hold_latency");
        a.set_bypass = symbol<decltype(a.set_bypass)>(library, "vmblock_spaced_cardioids_doa_set_bypass_mask");
        a.process = symbol<decltype(a.process)>(library, "vmblock_spaced_cardioids_doa_process_block");
        a.destroy = symbol<decltype(a.destroy)>(library, "vmblock_spaced_cardioids_doa_destroy");
        return a;
    }();
    return api;
}

class NativeTracker final : public TrackerBlock {
public:
    NativeTracker() : api_(native_api()) {
        // The tarkel board on rows 1, 3, 5, 7 of 8, the default half-sphere, 343 m/s.
        const std::vector<float> board = {-0.024f, -0.024f, 0, 0, 0, 1, 1, -0.024f, 0.024f,  0, 0, 0, 1, 1,
                                          0.024f,  0.024f,  0, 0, 0, 1, 1, 0.024f,  -0.024f, 0, 0, 0, 1, 1};
        // Four microphones of seven floats each, 28 in all. The call resolves to this class's own
        // override, even inside the constructor.
        set_mic_geometry(board, {1, 3, 5, 7}, 4, 8);
        api_.set_search_grid(0, 0);
        api_.set_sound_speed(343.0f);
    }
    ~NativeTracker() override { destroy(); }

    std::int32_t set_mic_geometry(const std::vector<float>& entries, const std::vector<std::uint32_t>& columns,
                                  std::uint32_t n, std::uint32_t width) override {
        const std::int32_t rc = api_.set_mic_geometry(entries.data(), columns.data(), n, width);
        if (rc == 0) width_ = width;
        return rc;
    }
    std::int32_t set_search_grid(std::int32_t code, std::int32_t points) override {
        return api_.set_search_grid(code, points);
    }
    std::int32_t set_sound_speed(float speed) override { return api_.set_sound_speed(speed); }
    std::optional<std::array<std::uint32_t, 6>> get_config() override {
        std::array<std::uint32_t, 6> record{};
        if (api_.get_config(record.data()) != 0) return std::nullopt;
        return record;
    }
    bool model_loads(const std::string& name) override {
        void* model = api_.model_from_name(name.c_str());
        api_.model_free(model);
        return model != nullptr;
    }
    // A model that loads but yields no tracker remains in model_, and destroy frees it.
    bool create(const std::string& model) override {
        model_ = api_.model_from_name(model.c_str());
        if (!model_) return false;
        doa_ = api_.create(model_);
        return doa_ != nullptr;
    }
    std::int32_t set_tracked_source_rate(float rate) override { return api_.set_rate(doa_, rate); }
    std::int32_t set_hold_latency(float seconds) override { return api_.set_hold(doa_, seconds); }
    std::int32_t set_bypass_mask(std::uint32_t mask) override { return api_.set_bypass(doa_, mask); }
    HopOutput process(std::span<const float> rows) override {
        // The library gets only a pointer, with no length, so this is the one check that the hop
        // is as long as the width in force implies.
        if (rows.size() != width_ * 128u) throw std::runtime_error("a hop of another width than the tracker reads");
        std::vector<std::uint8_t> out(TRACKS_BYTES + DIRECTIONS_BYTES);
        api_.process(doa_, rows.data(), out.data(), out.data() + TRACKS_BYTES);
        return decode(std::move(out));
    }
    // Same order as in the WebAssembly driver: tracker first, then its model, then both handles
    // cleared so that repeating the call does nothing.
    void destroy() override {
        if (doa_) api_.destroy(doa_);
        if (model_) api_.model_free(model_);
        doa_ = model_ = nullptr;
    }

private:
    const NativeApi& api_;
    void* model_ = nullptr;
    void* doa_ = nullptr;
    std::uint32_t width_ = 8;
};

// The pointer form of dynamic_cast gives null for a native driver, which becomes an exception with
// a readable message.
WasmTracker& as_wasm(TrackerBlock& tracker) {
    auto* wasm_tracker = dynamic_cast<WasmTracker*>(&tracker);
    if (!wasm_tracker) throw std::runtime_error("only a WebAssembly instance keeps a record");
    return *wasm_tracker;
}

}  // namespace

std::unique_ptr<TrackerBlock> wasm_tracker(const std::string& module) { return std::make_unique<WasmTracker>(module); }
std::unique_ptr<TrackerBlock> native_tracker() { return std::make_unique<NativeTracker>(); }

// Each array is fetched in two steps: one export gives its address, another its element count.
// Four microphones mean 7 * 4 = 28 geometry floats and 4 columns. Everything is copied out, so the
// result outlives the tracker.
Recorded recorded(TrackerBlock& tracker) {
    WasmTracker& t = as_wasm(tracker);
    Recorded r;
    r.log = t.text_at(t.u32("doa_rec_log"));
    const std::uint32_t mics = t.u32("doa_rec_geometry_mics");
    r.geometry = t.array_at<float>(t.u32("doa_rec_geometry"), 7 * mics);
    r.columns = t.array_at<std::uint32_t>(t.u32("doa_rec_columns"), mics);
    r.width = t.u32("doa_rec_width");
    r.model = t.text_at(t.u32("doa_rec_model"));
    // The recorded count is in rows of 128 samples, so 8 rows read back as 1024 floats.
    r.input = t.array_at<float>(t.u32("doa_rec_input"), 128 * t.u32("doa_rec_input_rows"));
    r.grid = t.array_at<float>(t.u32("doa_rec_grid"), 3 * t.u32("doa_rec_grid_points"));
    return r;
}

Allocation allocate_and_free(TrackerBlock& tracker, std::uint32_t size) {
    WasmTracker& t = as_wasm(tracker);
    Allocation a;
    // Dirty an area of the size first: the next one is likely made of the same bytes.
    if (const std::uint32_t dirty = t.malloc(size); dirty && size <= (1u << 20)) {
        // The non-zero pattern makes the zero check below meaningful: if the allocator hands these
        // bytes out again, they read as zero only when it has cleared them.
        t.write(dirty, std::vector<std::uint8_t>(size, 0xAB));
        t.free_address(dirty);
    }
    a.address = t.malloc(size);
    if (a.address) {
        a.aligned = a.address % 16 == 0;
        const auto bytes = t.read(a.address, size);
        // With size 0 there are no bytes to test and this gives true.
        a.zeroed = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    }
    // Deliberately unguarded, so a refused allocation also exercises freeing address 0.
    t.free_address(a.address);
    return a;
}

}  // namespace kit_test
