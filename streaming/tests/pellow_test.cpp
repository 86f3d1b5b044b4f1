/*
 * Checks PellowDoaStream by the exact sequence of calls it makes into a scripted module, as well
 * as by its readings and errors. Each test builds a stream from the module's opener, which starts
 * a new instance and hands it the create status and allocation budget set so far. The stream then
 * stages W, X, Y and Z in module memory, runs the batch and reads the direction back. The
 * ScriptedModule keeps its own handle on the instance, so the log can still be read once the
 * stream is destroyed.
 */
#include "streaming/pellow.h"

#include "foundation/tests/test_support.h"
#include "plugin_hosts/plugin.h"
#include "streaming/errors.h"
#include "streaming/tests/scripted_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::streaming {
namespace {

using signal::AudioView;
using tarkel::testing::message_of;
using testing::ScriptedModule;
using testing::view;

// What a fresh stream logs: the record (#1), its creation and configuration, the result area (#2).
std::string creation_log(int three_d) {
    // Allocations are numbered in malloc order, so the tests can follow each buffer by its number
    // from creation to free. The 12 bytes of #2 are three 4-byte floats, which get_doa is given as
    // #2, #2+4 and #2+8. Only the configure line depends on three_d.
    return "struct_size\n"
           "malloc 200 -> #1\n"
           "create #1 2\n"
           "init_parameters #1\n"
           "set_agc_off #1\n"
           "set_denoising_off #1\n"
           "set_wide_mode #1\n"
           "set_hifi_adaptive_algorithm_off #1\n"
           "configure #1 2 1 1 " +
           std::to_string(three_d) +
           " 3 0 1 0\n"
           "malloc 12 -> #2\n";
}

TEST(PellowDoaStream, CreatesStagesReadsAndClosesInOrder) {
    ScriptedModule module;
    {
        PellowDoaStream stream(true, module.opener());
        EXPECT_EQ(module.log(), creation_log(1));
        module.clear_log();
        // The readout goes straight to the running instance, so it can be set only after a stream
        // has been opened. The three values are exact in binary, so the reading can be compared
        // for equality after widening to double.
        module.set_readout(123.5f, -20.25f, 0.75f);
        const std::vector<float> w(480, 1.0f), x(480, 2.0f), y(480, 3.0f);
        std::vector<float> z(480, 4.0f);
        // A last sample unlike the first shows in the log that the whole block was copied: Z reads
        // 4 at its start and -4.5 at its end. Each buffer takes 480 * 4 = 1920 bytes.
        z.back() = -4.5f;
        EXPECT_EQ(stream.chunk(view(w), view(x), view(y), view(z)), (PellowDoaReading{123.5, -20.25, 0.75}));
        EXPECT_EQ(module.log(),
                  "malloc 1920 -> #3\nmalloc 1920 -> #4\nmalloc 1920 -> #5\nmalloc 1920 -> #6\n"
                  "batch #1 #3 #4 #5 #6 480 40 10 first 1 2 3 4 last 1 2 3 -4.5\n"
                  "get_doa #1 #2 #2+4 #2+8\n");
        module.clear_log();
        stream.close();
        // The record is destroyed before its memory is freed, and the result area goes last
        // although it was allocated before the staging.
        EXPECT_EQ(module.log(), "destroy #1\nfree #1\nfree #3\nfree #4\nfree #5\nfree #6\nfree #2\n");
        module.clear_log();
        stream.close();
        EXPECT_EQ(module.log(), "");
        EXPECT_EQ(message_of<PellowDoaError>([&] { (void)stream.chunk(view(w), view(x), view(y), view(z)); }),
                  "PellowDoaStream is closed");
    }
    EXPECT_EQ(module.log(), "");  // the destructor finds it closed
    EXPECT_EQ(module.opened(), 1);

    // The same opener gives a second instance with its own log and numbering, so the record is #1
    // again.
    PellowDoaStream planar(false, module.opener());
    EXPECT_EQ(module.log(), creation_log(0));
}

TEST(PellowDoaStream, GrowsItsStagingOnlyForALongerBlockAndStagesNothingEmpty) {
    ScriptedModule module;
    PellowDoaStream stream(true, module.opener());
    module.clear_log();
    const std::vector<float> none;
    (void)stream.chunk(view(none), view(none), view(none), view(none));
    // With no samples there is no malloc: the batch gets four null addresses and a length of 0,
    // and the direction is still read.
    EXPECT_EQ(module.log(), "batch #1 0 0 0 0 0 40 10\nget_doa #1 #2 #2+4 #2+8\n");

    std::string allocations;
    for (std::size_t n : {480u, 960u, 480u}) {
        module.clear_log();
        const std::vector<float> block(n, 0.5f);
        (void)stream.chunk(view(block), view(block), view(block), view(block));
        const std::string log = module.log();
        // Keeps only what was logged ahead of the batch call, which is the staging's mallocs and
        // frees; the final 480 must leave nothing there.
        allocations += std::to_string(n) + ":" + log.substr(0, log.find("batch"));
    }
    // The larger set is allocated in full before the old one is freed, so a failure halfway can
    // leave the old staging in place.
    EXPECT_EQ(allocations,
              "480:malloc 1920 -> #3\nmalloc 1920 -> #4\nmalloc 1920 -> #5\nmalloc 1920 -> #6\n"
              "960:malloc 3840 -> #7\nmalloc 3840 -> #8\nmalloc 3840 -> #9\nmalloc 3840 -> #10\n"
              "free #3\nfree #4\nfree #5\nfree #6\n"
              "480:");
    // The shorter block reuses the 960-sample buffers, but the batch is told its own length, 480.
    EXPECT_NE(module.log().find("batch #1 #7 #8 #9 #10 480 "), std::string::npos);
}

TEST(PellowDoaStream, ClampsTheIntensityAndDropsTheElevationIn2D) {
    struct Row {
        bool three_d;
        float elevation, intensity;
        double want_elevation, want_intensity;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Intensity is held to 0..1, so 1.7 gives 1 and -0.2 gives 0. In 2D the elevation is replaced
    // by 0 whatever the module answers; scaling it by 0 would let the NaN through.
    for (const Row& row : {Row{true, -12.5f, 1.7f, -12.5, 1.0}, Row{true, 30.0f, -0.2f, 30.0, 0.0},
                           Row{false, 45.0f, 0.5f, 0.0, 0.5}, Row{false, nan, 0.25f, 0.0, 0.25}}) {
        SCOPED_TRACE(std::to_string(row.intensity));
        ScriptedModule module;
        PellowDoaStream stream(row.three_d, module.opener());
        module.set_readout(200.0f, row.elevation, row.intensity);
        const std::vector<float> block(16, 0.1f);
        const PellowDoaReading r = stream.chunk(view(block), view(block), view(block), view(block));
        EXPECT_EQ(r.azimuth_deg, 200.0);
        EXPECT_EQ(r.elevation_deg, row.want_elevation);
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(r.elevation_deg), std::signbit(row.want_elevation));
        EXPECT_EQ(r.intensity, row.want_intensity);
    }
    ScriptedModule module;
    PellowDoaStream stream(true, module.opener());
    // A NaN intensity must come out as NaN and not be turned into either limit by the clamp.
    module.set_readout(0.0f, 0.0f, nan);
    const std::vector<float> block(4, 0.1f);
    EXPECT_TRUE(std::isnan(stream.chunk(view(block), view(block), view(block), view(block)).intensity));
}

TEST(PellowDoaStream, RefusesBadBlocksWithoutStagingAndStaysUsable) {
    ScriptedModule module;
    PellowDoaStream stream(true, module.opener());
    module.clear_log();
    const std::vector<float> block(480, 0.1f), short_block(479, 0.1f), column(480, 0.1f);
    // The matrix holds as many samples as the other blocks, so only its shape can be the reason
    // for refusal.
    const AudioView matrix = AudioView::matrix(column.data(), 480, 1);
    EXPECT_EQ(message_of<AlgoInputError>([&] { (void)stream.chunk(view(block), view(block), matrix, view(block)); }),
              "Pellow DOA: Y must be 1-D; got 2-D.");
    EXPECT_EQ(message_of<AlgoInputError>(
                  [&] { (void)stream.chunk(view(block), view(block), view(block), view(short_block)); }),
              "Pellow DOA: W, X, Y, Z must be the same length.");
    EXPECT_EQ(module.log(), "");
    (void)stream.chunk(view(block), view(block), view(block), view(block));
    // Staging starting at #3 confirms that the two refused blocks allocated nothing.
    EXPECT_NE(module.log().find("batch #1 #3 #4 #5 #6 480 40 10"), std::string::npos);
}

TEST(PellowDoaStream, ClosesWhenAScopeIsLeftByAnException) {
    ScriptedModule module;
    try {
        PellowDoaStream stream(true, module.opener());
        module.clear_log();
        throw std::out_of_range("the caller's own failure");
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "the caller's own failure");
    }
    // Unwinding destroys the stream before the handler runs. No block was staged, so only the
    // record and the result area are freed.
    EXPECT_EQ(module.log(), "destroy #1\nfree #1\nfree #2\n");
}

TEST(PellowDoaStream, ReportsARefusedCreateAfterDestroyingAndFreeingTheRecord) {
    ScriptedModule module;
    module.set_create_status(5, 0);
    EXPECT_EQ(message_of<PellowDoaError>([&] { PellowDoaStream stream(true, module.opener()); }),
              "vmblock_rnnoise_heavy_4ch_brastle_create failed (5)");
    // The record is destroyed even though its create failed, and the result area is never
    // allocated because that comes after configuration.
    EXPECT_EQ(module.log(), "struct_size\nmalloc 200 -> #1\ncreate #1 2\ndestroy #1\nfree #1\n");
}

TEST(PellowDoaStream, RefusesAnAllocationOfZeroAndKeepsItsOldStaging) {
    {
        ScriptedModule module;
        // With a budget of 0 the very first malloc, the 200-byte record, fails inside the
        // constructor.
        module.set_mallocs_left(0);
        EXPECT_EQ(message_of<plugin_hosts::PluginError>([&] { PellowDoaStream stream(true, module.opener()); }),
                  "vmblock_malloc failed (200 bytes)");
    }
    ScriptedModule module;
    PellowDoaStream stream(true, module.opener());
    const std::vector<float> small(100, 0.1f), large(200, 0.2f);
    (void)stream.chunk(view(small), view(small), view(small), view(small));
    module.clear_log();
    module.set_mallocs_left(2);  // W and X get their larger buffers, Y does not
    EXPECT_EQ(message_of<plugin_hosts::PluginError>(
                  [&] { (void)stream.chunk(view(large), view(large), view(large), view(large)); }),
              "vmblock_malloc failed (800 bytes)");
    // Growing to 200 samples asks for 800 bytes a channel. The two buffers already gained are
    // given back, while #3 to #6 stay untouched.
    EXPECT_EQ(module.log(), "malloc 800 -> #7\nmalloc 800 -> #8\nmalloc 800 -> 0\nfree #7\nfree #8\n");
    module.clear_log();
    (void)stream.chunk(view(small), view(small), view(small), view(small));
    // A block of 100 samples still fits the old staging, so it needs no malloc and runs despite
    // the spent budget.
    EXPECT_NE(module.log().find("batch #1 #3 #4 #5 #6 100 "), std::string::npos);
}

TEST(PellowDoaStream, PassesTheHostsErrorsOnUnchanged) {
    // Both failures keep the host's own exception type and text, and are not rewrapped as
    // PellowDoaError: first an export the module lacks, then an opener that throws before there is
    // any instance.
    ScriptedModule lacking(SCRIPTED_PELLOW_NO_CONFIGURE);
    EXPECT_EQ(message_of<plugin_hosts::wasm::MissingExport>([&] { PellowDoaStream stream(true, lacking.opener()); }),
              "vmblock_tarkels_doa_configure");
    const doa::ModuleOpener missing = []() -> plugin_hosts::wasm::WasmLibrary {
        throw plugin_hosts::PluginError("vmblock_tarkels.vmp2 not found");
    };
    EXPECT_EQ(message_of<plugin_hosts::PluginError>([&] { PellowDoaStream stream(true, missing); }),
              "vmblock_tarkels.vmp2 not found");
}

}  // namespace
}  // namespace tarkel::streaming
