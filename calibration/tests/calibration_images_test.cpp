/*
 * Checks the two memory images made from one Calibration record: the byte block that pack_wasm32
 * lays out for a 32-bit guest at a given base address, and the native structures that to_cffi
 * returns. Small little-endian readers pull fields out of the block at fixed offsets, so the tests
 * depend on the bytes and not on the packer's own types. A hand-computed example pins the offsets,
 * a second base shows which words are addresses, and crafted records trigger the refusals. Seeded
 * random records then go through both writers and are compared field by field, and the last test
 * has C compilers check the structure declarations.
 */
#include "calibration/calibration_images.h"
#include "calibration/dod_calib.h"
#include "calibration/tests/calibration_builder.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

namespace fs = std::filesystem;

// Assembles the value from single bytes, so the result does not depend on the host's byte order or
// on the alignment of `at`. Indexing is unchecked: at + 3 must lie inside the block, which is why
// tests assert the size first.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
// The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
// undefined.
std::uint64_t u64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint64_t{u32(b, at)} | std::uint64_t{u32(b, at + 4)} << 32;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Reinterprets the stored bits without a numeric conversion, so NaNs, infinities and the sign of
// zero come through as written.
float f32(const std::vector<std::uint8_t>& b, std::size_t at) { return std::bit_cast<float>(u32(b, at)); }

std::vector<float> ramp(std::size_t n, float scale = 1.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * scale;
    return v;
}

// Two capsules give 33 x 2 x 2 = 132 values in w and d. Each element follows from its index (w[i]
// = i, d[i] = -i, nb[i] = i / 2), so an array written at the wrong offset or in the wrong order
// shows up as a wrong number.
Calibration worked_example() {
    using namespace calibration::testing;
    Calibration cal = minimal_calibration("ab", {0, 1}, 16000, ramp_fill(1.0f), ramp_fill(-1.0f), ramp_fill(0.5f));
    cal.description = "x";
    return cal;
}

TEST(Wasm32Image, WorkedExample) {
    const Calibration cal = worked_example();
    const std::vector<std::uint8_t> b = pack_wasm32(cal, 65536);
    // The fixed part takes 152 bytes, name and description bring the offset to 168, w and d take
    // 528 bytes each, and nb takes 132: 168 + 528 + 528 + 132 = 1356. That is not a multiple of 8,
    // so the end of the block is not padded.
    ASSERT_EQ(b.size(), 1356u);
    EXPECT_EQ(wasm32_size(cal), 1356u);
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 4)),
              (std::vector<std::uint8_t>{0x47, 0x42, 0x46, 0x43}));
    // Pointers are base plus offset. The name sits at 65536 + 152 = 65688; "ab" and its terminator
    // end at offset 155, which rounds up to 160 for the description, hence 65696.
    EXPECT_EQ(u32(b, 4), 65688u);
    EXPECT_EQ(u32(b, 8), 65696u);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(b[13], 2);
    EXPECT_EQ(b[16], 15);  // no omni capsule
    EXPECT_EQ(u16(b, 18), 32);
    EXPECT_EQ(u32(b, 20), 16000u);
    // One 4-bit slot per channel, lowest first: the two low slots hold 0 and 1, and the unused
    // ones hold 15, the same value that marks a missing omni capsule above.
    EXPECT_EQ(u64(b, 32), 0xFFFFFFFFFFFFFF10ull);
    EXPECT_EQ(u32(b, 40), 65704u);
    EXPECT_EQ(u32(b, 44), 66232u);
    EXPECT_EQ(u32(b, 48), 66760u);
    // Absent eq, kappa, phi_prior, wind and front are null pointers.
    for (std::size_t at : {52u, 56u, 60u, 100u, 104u}) EXPECT_EQ(u32(b, at), 0u) << at;
    for (std::size_t at = 64; at < 112; at += 4) EXPECT_EQ(f32(b, at), 0.0f) << at;
    // The wind part (from 112) and the front part (from 128) have reserved space in the fixed part
    // even when absent, and it stays zero.
    for (std::size_t at = 112; at < 152; ++at) EXPECT_EQ(b[at], 0) << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[152]), 3), std::string("ab\0", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[160]), 2), std::string("x\0", 2));
    // Spot checks at 4 bytes per value: the last w value, d[5], and the last nb value, 32 * 0.5 =
    // 16.
    EXPECT_EQ(f32(b, 168 + 4 * 131), 131.0f);
    EXPECT_EQ(f32(b, 696 + 4 * 5), -5.0f);
    EXPECT_EQ(f32(b, 1224 + 4 * 32), 16.0f);

    Calibration bare = cal;
    bare.description.reset();
    const auto c = pack_wasm32(bare, 65536);
    // Without the description its 8 padded bytes vanish, so every later item moves down by 8 and
    // the size drops from 1356 to 1348.
    EXPECT_EQ(c.size(), 1348u);
    EXPECT_EQ(u32(c, 8), 0u);
    EXPECT_EQ(u32(c, 40), 65536u + 160);
    EXPECT_EQ(u32(c, 44), 65536u + 688);
    EXPECT_EQ(u32(c, 48), 65536u + 1216);
    bare.description = "";
    EXPECT_EQ(pack_wasm32(bare, 65536), c);  // an empty description is no item
}

TEST(Wasm32Image, TwoBasesDifferOnlyInPointers) {
    Calibration cal = worked_example();
    cal.name = "caf\xc3\xa9";
    cal.eq = ramp(33);
    cal.gate_thresholds = FloatArray{1, 2, 3, 4};
    cal.tuning = {{"gain_db", 0.1}, {"speech_band_db", -2.0}};
    cal.wind = Wind{.lf_ref_db = -3.0, .gain = 0.5, .gain_per_channel = FloatArray{1, 2}};
    cal.front = Front{.omni_channel = 1, .gradients = {0}, .sign = FloatArray{-1}};
    const auto a = pack_wasm32(cal, 0);
    const auto b = pack_wasm32(cal, 4096 + 3);  // any base, aligned or not
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(wasm32_size(cal), a.size());
    // Offsets of the 4-byte address words: those of the main structure, then two in the wind part
    // (120, 124) and two in the front part (144, 148). A pointer field added to the layout must be
    // listed here, or its bytes fail the comparison as differing data.
    const std::vector<std::size_t> pointers{4, 8, 40, 44, 48, 52, 56, 60, 100, 104, 120, 124, 144, 148};
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool in_pointer =
            std::any_of(pointers.begin(), pointers.end(), [&](std::size_t p) { return i >= p && i < p + 4; });
        if (!in_pointer) {
            EXPECT_EQ(a[i], b[i]) << "byte " << i;
        }
    }
    for (std::size_t p : pointers) {
        // At base 0 a nonzero pointer is simply the item's offset in the block, and 0 can stand
        // for "absent" because the first item starts at 152.
        if (u32(a, p) != 0) {
            EXPECT_EQ(u32(b, p), u32(a, p) + 4099) << p;
        }
    }
    // The name's UTF-8 bytes and their terminator, then the next item on a multiple of 8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[152]), 6), std::string("caf\xc3\xa9\0", 6));
    // The five UTF-8 bytes and the terminator end at 158, so the description starts at 160.
    EXPECT_EQ(u32(a, 8), 160u);
    EXPECT_EQ(u32(a, 100), 112u);
    EXPECT_EQ(u32(a, 104), 128u);
    EXPECT_EQ(u32(a, 120), 0u);            // no lf_ref_db_per_channel item
    EXPECT_EQ(u32(a, 148), 0u);            // no lobe
    EXPECT_EQ(u32(a, 144) + 4, a.size());  // front.sign is the last item
    // The tuning value is a double in the record and is rounded to float32 in the block.
    EXPECT_EQ(f32(a, 96), 0.1f);
    EXPECT_EQ(f32(a, 108), -2.0f);
    EXPECT_EQ(u32(a, 24), 16u | 32u | 64u);
}

TEST(Wasm32Image, Refusals) {
    Calibration cal = worked_example();
    // With two capsules, index 9 is out of range. The record itself is inconsistent, so packing,
    // sizing and the native conversion must each refuse it.
    cal.ref_channel = 9;
    EXPECT_THROW((void)pack_wasm32(cal, 0), DodError);
    EXPECT_THROW((void)wasm32_size(cal), DodError);
    EXPECT_THROW((void)to_cffi(cal), DodError);

    struct Row {
        const char* name;
        std::function<void(Calibration&)> mutate;
        std::uint32_t base;
        const char* message;
    };
    // Each row changes a consistent record so that one value no longer fits its field. The block
    // size row therefore also resizes the arrays to 65537 bins (4 values per bin in w and d);
    // otherwise the consistency check could refuse it first. In the address row, only 1280 bytes
    // remain between 4294966016 and 2^32, fewer than the 1356 needed.
    const std::vector<Row> rows{
        {"block size",
         [](Calibration& c) {
             c.block_size = 65536;
             c.w = std::vector<float>(65537 * 4);
             c.d = c.w;
             c.nb = std::vector<float>(65537);
         },
         0, "block_size 65536 does not fit its 16-bit field"},
        {"take channels", [](Calibration& c) { c.nb_take_channels = 256; }, 0,
         "nb_take_channels 256 does not fit its 8-bit field"},
        {"sample rate", [](Calibration& c) { c.sample_rate = std::int64_t{1} << 32; }, 0,
         "sample_rate 4294967296 does not fit its 32-bit field"},
        {"address", [](Calibration&) {}, 0xFFFFFB00u,
         "a calibration block of 1356 bytes at address 4294966016 does not fit a 32-bit memory"},
        {"scalar beyond float32", [](Calibration& c) { c.tuning["gain_db"] = 1e39; }, 0,
         "gain_db 1e+39 is beyond the float32 range"},
        {"wind scalar", [](Calibration& c) { c.wind = Wind{.lf_ref_db = -4e38}; }, 0,
         "wind.lf_ref_db -4e+38 is beyond the float32 range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Calibration c = worked_example();
        row.mutate(c);
        try {
            (void)pack_wasm32(c, row.base);
            ADD_FAILURE() << "packed";
        } catch (const ImageRangeError& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        // The native image has no base address, so the address row applies to the guest block
        // alone.
        if (row.base == 0) {
            EXPECT_THROW((void)to_cffi(c), ImageRangeError);
        }
    }
    // Infinities and NaN are written as they are.
    Calibration c = worked_example();
    c.tuning = {{"stat_nr", INFINITY}, {"dyn_post", NAN}};
    const auto b = pack_wasm32(c, 0);
    EXPECT_TRUE(std::isinf(f32(b, 84)));
    EXPECT_TRUE(std::isnan(f32(b, 88)));
    // The highest base that fits: the block ends exactly at 2^32, with its last byte at
    // 0xFFFFFFFF. This guards the limit against an off-by-one.
    EXPECT_NO_THROW((void)pack_wasm32(worked_example(), 0xFFFFFFFFu - 1356 + 1));
}

TEST(NativeImage, MinimalAndEmptyDescription) {
    Calibration cal = worked_example();
    cal.description.reset();
    const NativeCalibration image = to_cffi(cal);
    EXPECT_EQ(NativeCalibration::size(), 160u);
    // Absent optional parts get no allocation of their own; the description was reset above.
    EXPECT_EQ(image.allocation_count(), 5u);  // structure, name, w, d, nb
    const auto* c = image.get();
    EXPECT_EQ(c->magic, MAGIC);
    EXPECT_STREQ(c->name, "ab");
    EXPECT_EQ(c->description, nullptr);
    EXPECT_EQ(c->omni_channel, 15);
    EXPECT_EQ(c->eq, nullptr);
    EXPECT_EQ(c->wind, nullptr);
    EXPECT_EQ(c->front, nullptr);
    EXPECT_EQ(c->w[131], 131.0f);
    cal.description = "";
    NativeCalibration empty = to_cffi(cal);
    // Unlike the guest block, where an empty description becomes a null pointer, the native image
    // keeps it as an empty string.
    ASSERT_NE(empty.get()->description, nullptr);
    EXPECT_STREQ(empty.get()->description, "");
    NativeCalibration moved = std::move(empty);
    EXPECT_STREQ(moved.get()->name, "ab");  // nothing moves with the owner
}

// Compares a native array with the guest array at offset `guest`; the offset indexes the block
// directly, so the block must have been packed at base 0. If either side is absent, both must be.
// memcmp compares bits, so equal NaNs match and -0 differs from +0, which float comparison would
// get wrong.
bool same_bits(const float* native, const std::vector<std::uint8_t>& block, std::uint32_t guest, std::size_t n) {
    if (!native || guest == 0) return !native && guest == 0;
    return std::memcmp(native, &block[guest], 4 * n) == 0;
}

// The two images are written by separate code; field by field they must say the same thing.
TEST(CalibrationImages, NativeAndGuestAgreeOnRandomRecords) {
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distributions behind the records may draw differently in another one.
    std::mt19937 rng(31337);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const Calibration cal = testing::random_calibration(rng, testing::RandomFloats::any_bits);
        const auto b = pack_wasm32(cal, 0);
        const NativeCalibration image = to_cffi(cal);
        const auto* c = image.get();
        const std::size_t f = static_cast<std::size_t>(cal.nb_bins());
        const std::size_t m = cal.channels.size();
        ASSERT_EQ(b.size(), wasm32_size(cal));
        EXPECT_EQ(u32(b, 0), c->magic);
        EXPECT_STREQ(reinterpret_cast<const char*>(&b[u32(b, 4)]), c->name);
        if (u32(b, 8)) {
            EXPECT_STREQ(reinterpret_cast<const char*>(&b[u32(b, 8)]), c->description);
        } else {
            // The guest's null covers both a missing and an empty description, while the native
            // image tells them apart, so either form is accepted here.
            EXPECT_TRUE(c->description == nullptr || *c->description == '\0');
        }
        EXPECT_EQ(b[12], c->version);
        EXPECT_EQ(b[13], c->nb_channels);
        EXPECT_EQ(b[14], c->nb_take_channels);
        EXPECT_EQ(b[15], c->ref_channel);
        EXPECT_EQ(b[16], c->omni_channel);
        EXPECT_EQ(u16(b, 18), c->block_size);
        EXPECT_EQ(u32(b, 20), c->sample_rate);
        EXPECT_EQ(u32(b, 24), c->tuning_present);
        EXPECT_EQ(u64(b, 32), c->take_to_calib_channel_map);
        EXPECT_TRUE(same_bits(c->w, b, u32(b, 40), f * m * 2));
        EXPECT_TRUE(same_bits(c->d, b, u32(b, 44), f * m * 2));
        EXPECT_TRUE(same_bits(c->nb, b, u32(b, 48), f));
        EXPECT_TRUE(same_bits(c->eq, b, u32(b, 52), f));
        EXPECT_TRUE(same_bits(c->kappa, b, u32(b, 56), f));
        EXPECT_TRUE(same_bits(c->phi_prior, b, u32(b, 60), f * m * m * 2));
        EXPECT_EQ(std::memcmp(c->gate_thresholds, &b[64], 16), 0);
        // Five consecutive floats, offsets 80 to 99, compared in one go; this relies on the native
        // fields being adjacent too. speech_band_db is compared separately because in both layouts
        // the wind and front pointers lie before it.
        EXPECT_EQ(std::memcmp(&c->talker_level_db, &b[80], 20), 0);
        EXPECT_EQ(std::memcmp(&c->speech_band_db, &b[108], 4), 0);
        ASSERT_EQ(c->wind != nullptr, u32(b, 100) != 0);
        if (c->wind) {
            EXPECT_EQ(std::memcmp(&c->wind->lf_ref_db, &b[112], 8), 0);
            EXPECT_TRUE(same_bits(c->wind->lf_ref_db_per_channel, b, u32(b, 120), m));
            EXPECT_TRUE(same_bits(c->wind->gain_per_channel, b, u32(b, 124), m));
        }
        ASSERT_EQ(c->front != nullptr, u32(b, 104) != 0);
        if (c->front) {
            EXPECT_EQ(b[128], c->front->omni_channel);
            EXPECT_EQ(b[129], c->front->nb_gradients);
            EXPECT_EQ(u64(b, 136), c->front->gradient_channel_map);
            EXPECT_EQ(std::memcmp(c->front->sign, &b[u32(b, 144)], 4 * c->front->nb_gradients), 0);
            EXPECT_TRUE(same_bits(c->front->lobe, b, u32(b, 148), c->front->nb_gradients));
        }
        // Every item starts on a multiple of 8, and nothing lies past the block's end.
        for (std::size_t p : {4u, 8u, 40u, 44u, 48u, 52u, 56u, 60u, 120u, 124u, 144u, 148u}) {
            // Absent items hold 0 and pass both checks.
            EXPECT_EQ(u32(b, p) % 8, 0u) << p;
            EXPECT_LE(u32(b, p), b.size()) << p;
        }
    }
}

// The structures' size and offset assertions run in both layouts: for the wasm32 guest with clang
// and for this 64-bit host with the system C compiler.
TEST(CalibrationImages, DeclarationsCompileForBothLayouts) {
    const tarkel::testing::TempDir temp;
    const fs::path dir = temp.path();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(dir / "layout.c")
        << "#include \"vmblock/vmblock_generalized_beamformer.h\"\n"
           "int layout_size(void) { return (int)sizeof(vmblock_generalized_beamformer_calib_t); }\n";
    const std::string include = std::string("-I'") + TARKEL_TEST_SOURCE_DIR + "'";
    const std::string native = "cc -std=c11 -pedantic -Wall -Wextra -Werror " + include + " -c '" +
                               (dir / "layout.c").string() + "' -o '" + (dir / "native.o").string() + "'";
    EXPECT_EQ(std::system(native.c_str()), 0);

    // The declaration text for a native interface context lays the structures out the same way.
    ASSERT_TRUE(CFFI_CDEF.starts_with("\n") && CFFI_CDEF.ends_with("\n"));
    // The expected numbers are for 8-byte pointers: wind at 136, front at 144 and the 4-byte
    // speech_band_db at 152, padded to 160. The wind structure is two floats and two pointers, 24
    // bytes here against 16 in the guest.
    std::ofstream(dir / "cdef.c")
        << "#include <stddef.h>\n#include <stdint.h>\n"
        << CFFI_CDEF
        << "_Static_assert(sizeof(vmblock_generalized_beamformer_calib_t) == 160, \"size\");\n"
           "_Static_assert(offsetof(vmblock_generalized_beamformer_calib_t, wind) == 136, \"wind\");\n"
           "_Static_assert(offsetof(vmblock_generalized_beamformer_calib_t, speech_band_db) == 152, \"band\");\n"
           "_Static_assert(sizeof(vmblock_generalized_beamformer_calib_wind_t) == 24, \"wind size\");\n"
           "_Static_assert(sizeof(vmblock_generalized_beamformer_calib_front_t) == 32, \"front size\");\n";
    const std::string cdef =
        "cc -std=c11 -Wall -Werror -c '" + (dir / "cdef.c").string() + "' -o '" + (dir / "cdef.o").string() + "'";
    EXPECT_EQ(std::system(cdef.c_str()), 0);
    // GTEST_SKIP returns from the test, so this stays after the host checks, which need only the
    // system compiler.
    if (std::system("clang-14 --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "clang-14 is not installed: the wasm32 layout is not compiled";
    }
    const std::string wasm =
        "clang-14 --target=wasm32 -ffreestanding -nostdlib -std=c11 -pedantic -Wall -Wextra -Werror " + include +
        " -c '" + (dir / "layout.c").string() + "' -o '" + (dir / "wasm.o").string() + "'";
    EXPECT_EQ(std::system(wasm.c_str()), 0);
}

}  // namespace
}  // namespace tarkel::calibration
