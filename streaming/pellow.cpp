/*
 * Drives a four-channel direction block that lives in a WebAssembly module's memory. The
 * constructor creates and configures the block, chunk stages the channels, has them processed and
 * reads three floats back, and close tears it all down. The record's address doubles as the open
 * flag: at 0, chunk refuses and close returns at once. Numbers and addresses cross into the module
 * as call arguments, samples and results through its memory.
 */
#include "streaming/pellow.h"

#include "plugin_hosts/plugin_wasm.h"
#include "streaming/errors.h"
#include "streaming/input_block.h"

#include <array>
#include <cmath>
#include <exception>
#include <string>

namespace tarkel::streaming {

namespace {

using wasm_rt::Value;

// Given to both create and configure, so the two calls must keep naming the same choice.
constexpr std::int32_t PELLOW_FILTER_CHOICE = 2;
// Both gains go to the module with each batch; the samples themselves are staged unscaled.
constexpr float W_PREGAIN = 40.0f;
constexpr float XYZ_PREGAIN = 10.0f;
constexpr std::string_view LABEL = "Pellow DOA";
constexpr std::string_view BLOCK = "vmblock_rnnoise_heavy_4ch_brastle_";

// Completes the shared prefix: "create" becomes "vmblock_rnnoise_heavy_4ch_brastle_create".
std::string block_export(std::string_view suffix) { return std::string(BLOCK) + std::string(suffix); }

}  // namespace

PellowDoaStream::PellowDoaStream(bool three_d_mode, const doa::ModuleOpener& open_module)
    : instance_(std::make_unique<detail::PellowInstance>(open_module, 4)) {
    detail::PellowInstance& in = *instance_;
    // The module states its own record size, so no layout is duplicated here.
    const auto size = static_cast<std::uint32_t>(in.call(block_export("struct_size"), {}));
    in.state = in.allocate(size);
    const Value st = Value::u32(in.state);
    const std::int32_t status = in.call(block_export("create"), {st, Value::i32(PELLOW_FILTER_CHOICE)});
    if (status != 0) {
        // A constructor that throws never reaches its destructor, so the record is given back
        // here. The buffers and result area are still 0 and are skipped.
        close();
        throw PellowDoaError(block_export("create") + " failed (" + std::to_string(status) + ")");
    }
    in.call(block_export("init_parameters"), {st});
    for (std::string_view setter :
         {"set_agc_off", "set_denoising_off", "set_wide_mode", "set_hifi_adaptive_algorithm_off"})
        in.call(block_export(setter), {st});
    // Automatic mode, the direction computation and speech-only localisation on.
    in.call("vmblock_tarkels_doa_configure",
            {st, Value::i32(PELLOW_FILTER_CHOICE), Value::i32(1), Value::i32(1), Value::i32(three_d_mode ? 1 : 0),
             Value::i32(3), Value::i32(0), Value::i32(1), Value::i32(0)});
    in.doa_buf = in.allocate(detail::PellowInstance::RESULT_BYTES);
    three_d_mode_ = three_d_mode;
}

PellowDoaStream::~PellowDoaStream() {
    try {
        close();
    } catch (const std::exception&) {
        // The instance goes with the stream, and all its memory with it.
    }
}

PellowDoaReading PellowDoaStream::chunk(signal::AudioView w, signal::AudioView x, signal::AudioView y,
                                        signal::AudioView z) {
    detail::PellowInstance& in = *instance_;
    if (in.state == 0) throw PellowDoaError("PellowDoaStream is closed");
    // Every check comes before staging, so a refused block leaves the module's state untouched.
    // These blocks must outlive the spans taken from them below.
    const std::array<Float32Block, 4> blocks{as_float32_1d(w, LABEL, "W"), as_float32_1d(x, LABEL, "X"),
                                             as_float32_1d(y, LABEL, "Y"), as_float32_1d(z, LABEL, "Z")};
    const std::size_t n = blocks[0].samples().size();
    for (const Float32Block& block : blocks)
        if (block.samples().size() != n) throw AlgoInputError("Pellow DOA: W, X, Y, Z must be the same length.");
    const std::array<std::span<const float>, 4> samples{blocks[0].samples(), blocks[1].samples(), blocks[2].samples(),
                                                        blocks[3].samples()};
    in.stage(samples);
    // The count fits 32 bits, since stage throws for more than a quarter of that range.
    in.call("vmblock_tarkels_doa_process_batch_no_output",
            {Value::u32(in.state), Value::u32(in.bufs[0]), Value::u32(in.bufs[1]), Value::u32(in.bufs[2]),
             Value::u32(in.bufs[3]), Value::u32(static_cast<std::uint32_t>(n)), Value::f32(W_PREGAIN),
             Value::f32(XYZ_PREGAIN)});
    // Three consecutive floats: azimuth at a, elevation at a + 4, intensity at a + 8, filling the
    // 12 bytes.
    const std::uint32_t a = in.doa_buf;
    in.call("vmblock_tarkels_doa_get_doa", {Value::u32(in.state), Value::u32(a), Value::u32(a + 4), Value::u32(a + 8)});
    const std::array<float, 3> result = in.read_result();
    // Two plain comparisons: 1.2 becomes 1.0 and -0.1 becomes 0.0, while NaN fails both and stays.
    double intensity = result[2];
    if (intensity < 0.0) intensity = 0.0;
    if (intensity > 1.0) intensity = 1.0;
    return {result[0], three_d_mode_ ? static_cast<double>(result[1]) : 0.0, intensity};
}

void PellowDoaStream::close() {
    detail::PellowInstance& in = *instance_;
    if (in.state == 0) return;
    // The block's destroy takes the record's address, so it has to run before that memory is
    // released.
    in.call(block_export("destroy"), {Value::u32(in.state)});
    in.release(in.state);
    in.release_buffers();
    in.state = 0;
}

}  // namespace tarkel::streaming
