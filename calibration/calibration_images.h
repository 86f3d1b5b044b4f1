#pragma once
#include "foundation/error.h"                        // base class
#include "vmblock/vmblock_generalized_beamformer.h"  // the native structures held by NativeCalibration

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The calibration as kit modules receive it (BLOB parameters of sub-type BLOB_TYPE_DOD_CALIB):
// one block of a WebAssembly module's 32-bit memory with absolute addresses, or the native 64-bit
// structure with separately owned strings and arrays. Both check the record first (DodError) and
// never truncate a value: one too wide for its field is an ImageRangeError.
//
//     const std::size_t n = wasm32_size(cal);
//     std::uint32_t address = guest_malloc(n);
//     memory.write(address, pack_wasm32(cal, address));
//     kit_set_blob(address, CALIB_SIZE_WASM32);
namespace tarkel::calibration {

struct Calibration;

/// A value wider than its field in an image, or a finite scalar beyond the float32 range.
class ImageRangeError : public tarkel::Error {
public:
    using Error::Error;
};

/// The wasm32 block for address `base`: the 112-byte calibration structure, the 16-byte wind and
/// 24-byte front structures (zero when absent), then the name, description and arrays, each at the
/// next multiple of 8, every pointer an absolute address (base + offset). Little-endian.
/// Throws DodError (check) or ImageRangeError.
[[nodiscard]] std::vector<std::uint8_t> pack_wasm32(const Calibration& cal, std::uint32_t base);

/// The length of pack_wasm32(cal, any base). Throws as pack_wasm32 does.
[[nodiscard]] std::size_t wasm32_size(const Calibration& cal);

/// The native calibration structure and everything it points to, owned together. Move-only;
/// nothing moves while it lives, so the native host keeps it alive until after the kit's destroy().
class NativeCalibration {
public:
    NativeCalibration(NativeCalibration&&) noexcept = default;
    NativeCalibration& operator=(NativeCalibration&&) noexcept = default;
    NativeCalibration(const NativeCalibration&) = delete;
    NativeCalibration& operator=(const NativeCalibration&) = delete;
    ~NativeCalibration();

    [[nodiscard]] const vmblock_generalized_beamformer_calib_t* get() const noexcept { return calib_.get(); }
    /// The size handed to the kit with the pointer: the calibration structure alone.
    [[nodiscard]] static constexpr std::size_t size() noexcept {
        return sizeof(vmblock_generalized_beamformer_calib_t);
    }
    /// The number of separate allocations owned (structures, strings and arrays).
    [[nodiscard]] std::size_t allocation_count() const noexcept;

private:
    friend NativeCalibration to_cffi(const Calibration& cal);
    NativeCalibration();

    std::unique_ptr<vmblock_generalized_beamformer_calib_t> calib_;
    std::unique_ptr<vmblock_generalized_beamformer_calib_wind_t> wind_;
    std::unique_ptr<vmblock_generalized_beamformer_calib_front_t> front_;
    std::vector<std::unique_ptr<char[]>> strings_;
    std::vector<std::unique_ptr<float[]>> arrays_;
};

/// Builds the native structure of `cal`. An empty description becomes a pointer to an empty string
/// (the wasm32 image writes 0 instead). Throws DodError (check) or ImageRangeError.
[[nodiscard]] NativeCalibration to_cffi(const Calibration& cal);

}  // namespace tarkel::calibration
