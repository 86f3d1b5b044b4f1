/*
 * Builds a registry from the build's own configuration and module, checks what it binds, and then
 * streams audio through the bound interfaces to see that they run. The first three tests share one
 * route: shipped_sources supplies the loaders, KitRegistry binds interfaces, and a stream is
 * opened, fed, flushed and closed. Each of them has its own temporary user folder and its own
 * registry, so registrations in one do not reach another. The last test skips the registry and
 * drives one interface in a child process, because metering is a process-wide switch that has to
 * come before compilation.
 */
#include "kits/kit_registry.h"

#include "calibration/dod_writer.h"
#include "calibration/tests/calibration_builder.h"
#include "doa/engine_spec.h"
#include "kits/drive_loop.h"
#include "kits/kit_registry_adapters.h"
#include "kits/kit_registry_wrappers.h"
#include "kits/plugin_sidecars.h"
#include "kits/processing_sources.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"
#include "plugin_hosts/plugin_wasm.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

// The registry over the real shipped kit module, run through the WebAssembly host, and the
// shipped kit configuration beside it in the build's program folder.
namespace tarkel::kits {
using foundation::Value;
using signal::AudioBuffer;

namespace {

namespace fs = std::filesystem;
using testing::CapturedStderr;
using testing::fake;
using testing::TempDir;

// The configuration and the module are both looked up here, so these tests depend on the build
// having placed the two files in this folder.
const fs::path BIN = TARKEL_TEST_BIN_DIR;

// Starts from the program's own sources and replaces the ones that would look outside the test's
// control; a source that is not assigned here keeps the program's behaviour.
RegistrySources shipped_sources(const fs::path& user_dir) {
    RegistrySources sources = RegistrySources::program();
    sources.load_hardware_config = [] {
        const std::vector<fs::path> candidates{BIN / CONFIG_FILENAME};
        return load_hardware_config(candidates);
    };
    // The bool argument is ignored: the module is loaded from the same path whatever the registry
    // passes.
    sources.load_bundled_interfaces = [](bool) { return load_wasm_kit_interfaces(BIN / BUNDLED_MODULE_NAME); };
    // With no bundled calibration folders, the user folder is the one place a calibration can come
    // from, which the later count of exactly one registered calibration relies on.
    sources.dod_bundled_dirs = [] { return std::vector<fs::path>{}; };
    // The path is captured by value because the registry calls this after shipped_sources has
    // returned, when the reference parameter may no longer be valid. The folder itself must still
    // exist then, so the tests declare their TempDir before the registry.
    sources.user_dod_dir = [user_dir] { return user_dir; };
    return sources;
}

/// Runs `frames` frames of a 1 kHz tone on every input through one stream; returns the output.
std::vector<float> run(const KitInterface& iface, std::optional<ParamConfig> config, int frames) {
    auto stream = iface.open_stream(0, std::move(config), 48000);
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(iface.n_inputs()));
    for (auto& channel : inputs)
        for (int t = 0; t < frames; ++t)
            channel.push_back(0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * t / 48000.0)));
    // The spans only view the vectors in inputs, so the channels must not grow or be destroyed
    // before chunk returns.
    std::vector<std::span<const float>> spans(inputs.begin(), inputs.end());
    KitStreamOutput head = stream->chunk(spans);
    // Flush comes after the last chunk and before close, and its samples are appended to the first
    // part. Looking at the chunk output alone would miss whatever the stream still held back.
    KitStreamOutput tail = stream->flush();
    stream->close();
    head.samples.insert(head.samples.end(), tail.samples.begin(), tail.samples.end());
    return head.samples;
}

// Rejects a NaN or an infinity at the first one found. Silence and an empty vector both leave the
// energy at 0 and fail as well, so a stream that returns nothing cannot pass.
bool finite_and_alive(const std::vector<float>& samples) {
    double energy = 0;
    for (float s : samples) {
        if (!std::isfinite(s)) return false;
        energy += static_cast<double>(s) * s;
    }
    return energy > 0;
}

// Follows the configuration's labels to the interfaces of the module, so renaming a mode or a kit
// in either shipped file breaks this test.
TEST(KitRegistryBundled, ShippedModuleBindsTheShippedConfiguration) {
    TempDir user;
    CapturedStderr err;
    auto reg = std::make_shared<KitRegistry>(shipped_sources(user.path()));
    // Only lines carrying the registry's tag count as failures here; other text on stderr is
    // tolerated, unlike in the next test, which wants stderr empty.
    EXPECT_EQ(err.text().find("[tarkel]"), std::string::npos) << err.text();
    ASSERT_FALSE(reg->bundled_plugin_ifaces().empty());

    auto vmq2200 = reg->hardware_record("Tolkar VMQ2200");
    // An assertion that stops the test, since the lines below dereference both the record and its
    // group of interfaces.
    ASSERT_TRUE(vmq2200 && vmq2200->bundled_ifaces);
    EXPECT_EQ(vmq2200->bundled_iface, nullptr);  // the whole group
    std::vector<std::string> modes;
    for (const auto& [name, iface] : vmq2200->bundled_ifaces->items()) modes.push_back(name);
    // The comparison is ordered, so it fixes the sequence in which the modes are listed as well as
    // their names.
    EXPECT_EQ(modes, (std::vector<std::string>{"Endfire Beam", "Omni"}));
    auto vmq2210 = reg->hardware_record("Tolkar VMQ2210");
    // The counterpart of the kit above: this one is bound to a single mode, so bundled_iface is
    // set.
    ASSERT_TRUE(vmq2210 && vmq2210->bundled_iface);
    EXPECT_EQ(vmq2210->bundled_iface->name(), "Endfire Beam");
    EXPECT_EQ(reg->mode_description("Tolkar VMQ2200", "Endfire Beam"),
              "Reference endfire delay-and-sum of the two capsules toward the front (20 mm spacing)");
    EXPECT_EQ(reg->hardware_display_label("Tolkar"), "Modules Tarkel (Tolkar)");
    EXPECT_TRUE(reg->family_has_loopback("Speakerphone AEC"));
    // The recorder columns the kit configuration computes come from the bound interfaces.
    EXPECT_FALSE(recorder_channel_indices(*reg->hardware_config("Tolkar VMQ2200")).empty());

    auto beam = reg->config_iface_for_kit("Tolkar VMQ2200", "Endfire Beam");
    ASSERT_TRUE(beam);
    // 4800 frames are a tenth of a second at 48 kHz, and nullopt runs the mode without a parameter
    // configuration.
    EXPECT_TRUE(finite_and_alive(run(*beam, std::nullopt, 4800)));
}

// Checks the camera description first and the audio mode second; both must name columns 1, 3, 5
// and 7, or the direction finding and the beam would read different microphones.
TEST(KitRegistryBundled, SoundTrackingIsTheShippedDoaCameraKit) {
    TempDir user;
    CapturedStderr err;
    auto reg = std::make_shared<KitRegistry>(shipped_sources(user.path()));
    EXPECT_EQ(err.text(), "");

    // Its DoA folder describes the tarkel board's cardioids on rows 1, 3, 5, 7 of eight.
    const std::optional<foundation::Object> camera = reg->doa_camera_config("Sound Tracking");
    ASSERT_TRUE(camera);
    EXPECT_EQ(reg->doa_camera_config("Sound Tracking (Wadrel)"), camera) << "found by its group too";
    const doa::EngineSpec spec = doa::EngineSpec::from_doa_camera(camera);
    EXPECT_TRUE(spec.is_generic());
    const auto board = doa::board_mics("tarkel_cardioid", 48.0, 48.0);
    // Compares whole microphone records in order, so position k in the list must be the same
    // microphone as position k in mic_columns.
    EXPECT_EQ(spec.mics, std::vector<doa::MicRecord>(board.begin(), board.end()));
    EXPECT_EQ(spec.mic_columns, (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(spec.feed_channels(), 8);
    EXPECT_EQ(err.text(), "") << "read without a fallback";

    // Its one mode sums the four cardioid columns, sample for sample.
    auto beam = reg->config_iface_for_kit("Sound Tracking", "Summed Cardioids");
    ASSERT_TRUE(beam);
    EXPECT_EQ(beam->wav_channels(), (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(beam->category(), "Sound Tracking (Wadrel)");
    std::vector<std::vector<float>> cardioids(4);
    // Each channel gets its own frequency, phase and level, so a dropped, doubled or wrongly
    // scaled column changes the sum. Channel 0 is sin(0.01 t), channel 3 is sin(0.04 t + 3) / 4.
    for (int k = 0; k < 4; ++k)
        for (int t = 0; t < 1000; ++t)
            cardioids[k].push_back(static_cast<float>(std::sin(0.01 * (k + 1) * t + k)) / (k + 1));
    auto stream = beam->open_stream(0, std::nullopt, 48000);
    std::vector<std::span<const float>> spans(cardioids.begin(), cardioids.end());
    KitStreamOutput out = stream->chunk(spans);
    const KitStreamOutput tail = stream->flush();
    stream->close();
    out.samples.insert(out.samples.end(), tail.samples.begin(), tail.samples.end());
    // As many frames must come out as went in. 1000 is no multiple of the 128-frame block seen in
    // the last test (7 * 128 = 896, leaving 104), so neither padding nor a lost remainder may
    // show.
    ASSERT_EQ(out.samples.size(), 1000u);
    // The equality is exact, so the additions are grouped from left to right on purpose: float
    // addition is not associative, and another grouping may round differently. Comparing frame t
    // with frame t also rules out any delay.
    for (int t = 0; t < 1000; ++t)
        ASSERT_EQ(out.samples[t], ((cardioids[0][t] + cardioids[1][t]) + cardioids[2][t]) + cardioids[3][t]) << t;
}

// Covers two ways a shipped template gets its data: a plug-in board's microphone geometry, and a
// calibration file in the user folder.
TEST(KitRegistryBundled, BoardGroupsAndCalibrationsRunOnTheShippedTemplates) {
    TempDir user;
    TempDir board;
    board.write(MIC_ARRAY_FILENAME, R"({"mics": [{"pos_mm": [-30, 0, 0]}, {"pos_mm": [-10, 0, 0]},
                                                 {"pos_mm": [10, 0, 0]}, {"pos_mm": [30, 0, 0]}]})");
    using calibration::testing::constant_fill;
    const calibration::Calibration cal = calibration::testing::minimal_calibration(
        "Desk", {1, 0}, 48000, constant_fill(0.5f), constant_fill(0.25f), constant_fill(1.0f));
    // The file lies one folder below the user folder, so finding it at the end also shows that
    // subfolders are searched.
    fs::create_directories(user.path() / "vendor");
    calibration::write(cal, user.path() / "vendor" / "desk.dod");

    CapturedStderr err;
    auto reg = std::make_shared<KitRegistry>(shipped_sources(user.path()));

    // A four-microphone board: its group becomes the four DoA Array modes of the shipped
    // templates, each starting with the board's 116-byte geometry.
    auto own = fake("Acme · Cam", "Beam", "9.9");
    own->directory_ = board.path();
    // The input count has to equal the number of microphones in the geometry file; otherwise the
    // group keeps its own modes and one entry comes back instead of four.
    own->n_inputs_ = 4;
    own->wav_channels_ = {0, 1, 2, 3};
    own->quonn_channels_ = {0, 1, 2, 3};
    auto entries = reg->register_plugin_kit({own});
    ASSERT_EQ(entries.size(), 4u) << err.text();
    for (const Value& entry : entries) {
        KitInterfacePtr bound = _rep_iface(entry);
        ASSERT_TRUE(std::dynamic_pointer_cast<const DoaArrayBound>(bound));
        // The baked configuration is read with value(), which throws if it is missing, so a bound
        // mode without its geometry fails the test here.
        ParamConfig baked = bound->baked_config().value();
        EXPECT_EQ(std::get<calibration::Bytes>(baked.at("Mic Array")).size(), 116u);
        // Confirms that the template beneath the bound mode really comes from the WebAssembly
        // host, since the interface being replaced is only a fake.
        EXPECT_TRUE(wasm_plugin_of(*std::dynamic_pointer_cast<const DoaArrayBound>(bound)->templ()));
        EXPECT_TRUE(finite_and_alive(run(*bound, baked, 4800))) << bound->name();
    }
    EXPECT_FALSE(reg->doa_profile("9.9 · Acme · Cam · Manual Beam").empty());

    // The shipped calibration templates take the user's calibration.
    auto dod = reg->register_bundled_dod();
    ASSERT_EQ(dod.size(), 1u) << err.text();
    EXPECT_EQ(reg->hardware_family_of(dod[0].get("label")->as_text()), "Vavoroziziv Uzizevirar · Desk");
    KitInterfacePtr calibrated = _rep_iface(dod[0]);
    // The calibration travels inside the baked configuration, so the stream must be opened with
    // it, as for the board modes above.
    EXPECT_TRUE(finite_and_alive(run(*calibrated, calibrated->baked_config(), 4800)));
}

TEST(KitRegistryBundled, ADriveThroughTheShippedModuleReportsItsCost) {
    // Metering must be switched on before any module compiles, and other tests of this program
    // compile the shipped module, so the drive runs in a fresh process: a threadsafe death test
    // starts the test program again for its child. The child names what failed on stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, whose test assertions would not reach the parent. The parent
    // judges by the exit code: 0 when no check failed, 1 otherwise.
    EXPECT_EXIT(
        {
            std::string failed;
            const auto check = [&](bool holds, const char* what) {
                // Failures are collected instead of ending the child at the first one, so a single
                // run names them all.
                if (!holds) failed += std::string(what) + "\n";
            };
            plugin_hosts::wasm::enable_fuel_metering();
            KitInterfacePtr passthrough;
            for (auto& iface : load_wasm_kit_interfaces(BIN / BUNDLED_MODULE_NAME))
                if (iface->name() == "Passthrough") passthrough = iface;
            check(passthrough != nullptr, "the shipped module has a Passthrough interface");
            if (passthrough) {
                auto input = AudioBuffer::matrix(48000, static_cast<std::size_t>(passthrough->n_inputs()));
                // Fills the interleaved samples of all channels with a repeating ramp from 0 to
                // 0.096, which gives the module input that is not silent.
                for (std::size_t i = 0; i < input.frames() * input.channels(); ++i)
                    input.data()[i] = 0.001f * static_cast<float>(i % 97);
                // Maps input c to column c, because the matrix above was made with exactly as many
                // channels as the interface has inputs.
                std::vector<int> cols(static_cast<std::size_t>(passthrough->n_inputs()));
                for (std::size_t c = 0; c < cols.size(); ++c) cols[c] = static_cast<int>(c);
                DriveProfile profile;
                (void)drive_factory(input, 48000, _bundled_plugin_factory(passthrough, cols), std::nullopt, &profile);
                check(profile.block_size == 128, "block size 128");
                // The optional is tested before it is read, so a missing count is reported as a
                // failure. The bound is the number of frames driven, 48000.
                check(profile.instructions && *profile.instructions > 48000,
                      "block processing ran at least one instruction per frame");
                // Set-up has its own counter, so a costly start is not mixed into the cost of the
                // blocks.
                check(profile.setup_instructions && *profile.setup_instructions > 0, "set-up ran instructions");
            }
            std::fputs(failed.c_str(), stderr);
            std::exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarkel::kits
