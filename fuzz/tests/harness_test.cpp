// Every fuzz target over its seeds, through the very harness libFuzzer runs: a seed that makes a
// reader throw anything but its own errors, or trips a sanitizer, fails here in every build.
#include "fuzz/harness.h"

#include "audio/mapped_sound_file.h"
#include "audio/sound_file.h"
#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_reader.h"
#include "doa/avi_reader.h"
#include "doa/calibration_check.h"
#include "doa/doa_engine.h"
#include "doa/doa_take.h"
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/product/dod.h"
#include "dod_calibrator/ubf/product/take.h"
#include "foundation/json_value.h"
#include "foundation/npz.h"
#include "foundation/tests/test_support.h"
#include "plugin_hosts/plugin_exports.h"
#include "plugin_hosts/wasm_runtime.h"
#include "samples/wav_metadata.h"

#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <sstream>
#include <string>

namespace tarkel::fuzz {

// Test names and failures show a target by its name.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

namespace {

class FuzzSeeds : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzSeeds, ReplayThroughTheHarness) {
    const auto seeds = fuzz_seeds(GetParam().name);
    ASSERT_FALSE(seeds.empty());
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE("seed " + std::to_string(i));
        try {
            GetParam().run(seeds[i]);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped the harness: " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSeeds, ::testing::ValuesIn(fuzz_targets().begin(), fuzz_targets().end()),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

// A fuzzer learns the format from the seeds that get through: the first seed of each format is
// one its reader takes whole.
TEST(FuzzSeedsOfEachFormat, TheFirstIsOneTheReaderAccepts) {
    const auto first = [](std::string_view target) { return fuzz_seeds(target).front(); };
    const auto text = [](const std::vector<std::uint8_t>& seed) {
        return std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size());
    };
    EXPECT_EQ(samples::channel_names_in(text(first("channel_names"))),
              (std::vector<std::string>{"Front Left", "Front Right", "", "Caf\xc3\xa9 & <co>"}));
    EXPECT_EQ(calibration::parse(text(first("dod"))).name, "seed");
    EXPECT_EQ(calibration::from_dod1(text(first("dod1")), "stem").name, "seed");
    const tarkel::testing::TempDir temp;
    const std::filesystem::path cal = temp.write("cal.npz", text(first("calfile")));
    EXPECT_EQ(
        ubf::CalFile::load(cal).describe(),
        "2 mics [0, 2], ref ch0, 4/2 @ 48000 Hz, dereverb none, EQ none, dynamic stages none, device=seed, created=" +
            ubf::local_time_text(0));
    EXPECT_EQ(ubf::dod::from_bytes(text(first("dod1_calfile"))).meta.find("name")->as_text(), "seed");
    EXPECT_EQ(ubf::take::_standard_spans(ubf::take::_parse_label_text(text(first("take_labels"))))->size(), 4u);
    EXPECT_EQ(foundation::NpzReader(temp.write("a.npz", text(first("npz"))), foundation::MAX_MEMBER_BYTES).names(),
              (std::vector<std::string>{"c", "r", "i", "t"}));
    EXPECT_EQ(plugin_hosts::_list_elf_exports("seed.so", first("elf_exports")),
              std::vector<std::string>{"vmblock_seed_get_abi_interface"});
    EXPECT_EQ(plugin_hosts::_list_pe_exports("seed.dll", first("pe_exports")),
              std::vector<std::string>{"vmblock_seed_get_abi_interface"});
    EXPECT_EQ(doa::parse_mic_geometry(foundation::parse_json(text(first("mic_geometry")))).mics.size(), 3u);
    // The WAV, RF64 and Wave64 seeds are each mapped whole.
    for (std::size_t n = 0; n < 3; ++n) {
        const auto mapped = audio::MappedSoundFile::open(
            temp.write("seed" + std::to_string(n) + ".wav", text(fuzz_seeds("mapped_sound_file")[n])));
        ASSERT_NE(mapped, nullptr) << n;
        EXPECT_EQ(mapped->view().frames(), 3u);
        EXPECT_EQ(mapped->view().channels(), 2u);
    }
    // The FLAC reader's first seed is a whole stream of 9,000 frames with nothing after it.
    const std::filesystem::path flac = temp.write("seed.flac", text(first("flac_reads")));
    audio::SoundFileInfo flac_info;
    EXPECT_EQ(audio::read_sound_file(flac, nullptr, &flac_info).frames(), 9000u);
    EXPECT_EQ(audio::length_note(flac, flac_info), std::nullopt);
    const doa::CalibrationLoad camera =
        doa::load_camera_calibration(temp.write("doa_camera_calibration.json", text(first("camera_calibration"))));
    ASSERT_TRUE(camera.calibration) << camera.refusal.value_or("");
    EXPECT_EQ(camera.calibration->calib_size, (doa::FrameSize{640, 480}));
    const doa::AviVideoInfo video = doa::probe_avi(temp.write("take.avi", text(first("avi_walk"))));
    EXPECT_EQ(video.frames, 3);
    EXPECT_DOUBLE_EQ(video.fps, 30.0);
    temp.write("take.doatake.json", text(first("take_sidecar")));
    const std::vector<float> silence(4800, 0.0f);
    audio::write_float_sound_file(temp / "take.wav", signal::AudioView::vector(silence), 48000);
    const auto take = doa::load_take(temp / "take.wav");
    ASSERT_NE(take, nullptr);
    EXPECT_FALSE(take->inferred);
    EXPECT_EQ(take->n_frames(), 3u);
    const wasm_rt::Engine engine({.backend = wasm_rt::BackendChoice::interpreter});
    EXPECT_TRUE(wasm_rt::Module::compile(engine, fuzz_seeds("wasm_interpreter")[1]).has_export("grow"));
}

// The fuzz build makes one program per name its CMake list holds: each must name a harness.
TEST(FuzzTargets, EveryProgramOfTheFuzzBuildHasItsHarness) {
    std::istringstream names(TARKEL_FUZZ_TARGETS);
    std::size_t listed = 0;
    for (std::string name; std::getline(names, name, ','); ++listed) EXPECT_NE(find_fuzz_target(name), nullptr) << name;
    EXPECT_EQ(listed, fuzz_targets().size());
}

}  // namespace
}  // namespace tarkel::fuzz
