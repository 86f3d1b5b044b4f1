/*
 * Owns a module instance and moves samples and results between host memory and the module's.
 * Addresses are 32-bit offsets into the instance, with 0 meaning not allocated. Staging buffers
 * grow on demand and are reused for shorter blocks, so steady block sizes allocate just once.
 */
#include "streaming/pellow_estimator.h"

#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::streaming::detail {

namespace wasm = plugin_hosts::wasm;
using wasm_rt::Value;

// Staging and reading back copy raw float bytes without swapping them.
static_assert(std::endian::native == std::endian::little, "the instance's memory is little-endian, as is this host");

PellowInstance::PellowInstance(const doa::ModuleOpener& open_module, std::size_t channels)
    : lib_(std::make_unique<wasm::WasmLibrary>(open_module())), channels_(channels) {}

// Defined here because the header only declares WasmLibrary, and unique_ptr needs the complete
// type to delete it.
PellowInstance::~PellowInstance() = default;

std::int32_t PellowInstance::call(std::string_view name, std::initializer_list<Value> args) const {
    const std::vector<Value> results = (*lib_)[name](args);
    return results.empty() ? 0 : results.front().i32();
}

std::uint32_t PellowInstance::allocate(std::uint32_t size) const {
    const auto address = static_cast<std::uint32_t>(call("vmblock_malloc", {Value::u32(size)}));
    // Staging at address 0 would overwrite the module's own memory.
    if (address == 0 && size != 0)
        throw plugin_hosts::PluginError("vmblock_malloc failed (" + std::to_string(size) + " bytes)");
    return address;
}

void PellowInstance::release(std::uint32_t address) const { call("vmblock_free", {Value::u32(address)}); }

void PellowInstance::stage(std::span<const std::span<const float>> blocks) {
    const std::size_t n = blocks.empty() ? 0 : blocks.front().size();
    // After a block of 960, one of 480 reuses the buffers; the next of 1024 replaces them all.
    if (n > max_n) {
        // A block past the 32-bit address space cannot be staged at all.
        if (n > std::numeric_limits<std::uint32_t>::max() / 4)
            throw plugin_hosts::PluginError("vmblock_malloc failed (" + std::to_string(std::uint64_t{n} * 4) +
                                            " bytes)");
        // No overflow: at most 1073741823 samples pass the check, which makes 4294967292 bytes.
        const auto bytes = static_cast<std::uint32_t>(n * 4);
        // The new buffers first: a failure keeps the old ones, and frees what it got.
        std::array<std::uint32_t, 4> grown{};
        try {
            for (std::size_t c = 0; c < channels_; ++c) grown[c] = allocate(bytes);
        } catch (...) {
            // If the third allocation throws, grown holds two addresses and two zeros; only the
            // two are released.
            for (std::size_t c = 0; c < channels_; ++c)
                if (grown[c] != 0) release(grown[c]);
            throw;
        }
        for (std::size_t c = 0; c < channels_; ++c) {
            if (bufs[c] != 0) release(bufs[c]);
            bufs[c] = grown[c];
        }
        // Raised only once every channel has its new buffer, so a failed growth leaves the old
        // capacity in force.
        max_n = n;
    }
    if (n == 0) return;
    // Fetched after the allocations, since a module's malloc may grow its memory.
    wasm_rt::Memory memory = lib_->memory();
    for (std::size_t c = 0; c < channels_; ++c)
        memory.write(bufs[c], std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blocks[c].data()),
                                                            blocks[c].size_bytes()));
}

std::array<float, 3> PellowInstance::read_result() const {
    std::array<std::uint8_t, RESULT_BYTES> bytes{};
    lib_->memory().read(doa_buf, bytes);
    std::array<float, 3> values{};
    // Copying the bytes avoids reading a byte array through a float pointer.
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

// Zeroed addresses make a repeat call do nothing. No stage may follow, as max_n keeps its value;
// the streams ensure this by refusing chunks once state is 0.
void PellowInstance::release_buffers() {
    for (std::size_t c = 0; c < channels_; ++c) {
        if (bufs[c] == 0) continue;
        release(bufs[c]);
        bufs[c] = 0;
    }
    if (doa_buf != 0) {
        release(doa_buf);
        doa_buf = 0;
    }
}

}  // namespace tarkel::streaming::detail
