/*
 * Checks the path from a recording's samples to its soundtrack: choosing a beam, feeding it
 * blocks, levelling the result, and storing it where pages can be released after reading. Fake
 * kits with known scales make the chosen beam visible in the peak, while shared counters show how
 * many chunks and closes took place. Each outcome is compared with the exact line written to
 * stderr, since a failed soundtrack yields an empty optional and a message instead of an
 * exception. The last test replaces the fakes with the bundled kits and compares the track with
 * the same beam driven by hand.
 */
#include "doa_post/soundtrack.h"

#include "foundation/tests/mapped_files.h"
#include "foundation/tests/test_support.h"
#include "kits/kit_registry_adapters.h"
#include "kits/tests/kit_registry_fakes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::doa_post {
namespace {
using kits::KitInterfacePtr;
using tarkel::testing::CapturedStderr;

/// Feeds back input 0 times `scale`; throws from chunk when asked; counts its closes and chunks.
struct FakeStream : kits::KitStream {
    float scale = 1.0f;
    bool chunk_throws = false;
    // Shared with the BeamFake that opened the stream, so the counts can still be read after the
    // stream is gone.
    std::shared_ptr<int> closes;
    std::shared_ptr<int> chunks;
    kits::KitStreamOutput chunk(std::span<const std::span<const float>> inputs) override {
        // Thrown before the count goes up, so a failed chunk is not counted.
        if (chunk_throws) throw std::runtime_error("the kit trapped");
        ++*chunks;
        kits::KitStreamOutput out;
        // Hold the last frame back until the next chunk or the flush, as a block-based kit does.
        if (held && !inputs[0].empty()) out.samples.push_back(*held);
        // Written as i + 1 < size because size() - 1 would wrap around on an empty input. Chunks
        // of [a, b, c] and [d, e] come out as [a, b] and [c, d], and the flush adds e.
        for (std::size_t i = 0; i + 1 < inputs[0].size(); ++i) out.samples.push_back(inputs[0][i] * scale);
        // Must come after the earlier held sample has been pushed, or that sample would be lost.
        // An empty chunk leaves it held.
        if (!inputs[0].empty()) held = inputs[0].back() * scale;
        return out;
    }
    kits::KitStreamOutput flush() override {
        kits::KitStreamOutput out;
        // Emits nothing when no frame ever came in, and the reset keeps a second flush from
        // repeating the last sample.
        if (held) out.samples.push_back(*held);
        held.reset();
        return out;
    }
    void close() override { ++*closes; }
    std::optional<float> held;
};

// A kit whose settings are copied into each stream it opens, while the two counters are shared, so
// they add up over all the streams of one fake.
struct BeamFake : kits::testing::FakeIface {
    std::vector<int> rates{16000, 32000, 48000};
    float scale = 1.0f;
    bool chunk_throws = false;
    std::shared_ptr<int> closes = std::make_shared<int>(0);
    std::shared_ptr<int> chunks = std::make_shared<int>(0);
    std::optional<std::vector<int>> supported_rates() const override { return rates; }
    std::unique_ptr<kits::KitStream> open_stream(int, std::optional<kits::ParamConfig>,
                                                 std::optional<int>) const override {
        auto stream = std::make_unique<FakeStream>();
        stream->scale = scale;
        stream->chunk_throws = chunk_throws;
        stream->closes = closes;
        stream->chunks = chunks;
        return stream;
    }
};

// The group goes into the category, which is what the group choice is matched against. The default
// columns read the ramp of two_columns and not its constant channel.
std::shared_ptr<BeamFake> beam(std::string group, std::string name = "Summed Cardioids",
                               std::vector<int> columns = {0}) {
    auto fake = std::make_shared<BeamFake>();
    fake->category_ = std::move(group);
    fake->name_ = std::move(name);
    fake->wav_channels_ = std::move(columns);
    return fake;
}

// The lambdas capture their own copies of the lists, so the result does not depend on the
// arguments staying alive.
BeamSources sources_of(std::vector<KitInterfacePtr> shipped, std::vector<KitInterfacePtr> plugins = {}) {
    return {.shipped = [shipped] { return shipped; }, .plugins = [plugins] { return plugins; }};
}

/// 2 channels of 0.5 s at 48 kHz: column 0 a 0.4 peak ramp, column 1 constant 0.25.
std::vector<float> two_columns(std::size_t frames = 24000) {
    std::vector<float> audio(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        // The ramp ends on its peak, so the last sample of a rendered track is also its loudest
        // and reveals the scale that was applied. Needs at least 2 frames, because it divides by
        // frames - 1.
        audio[2 * f] = 0.4f * static_cast<float>(f) / static_cast<float>(frames - 1);
        audio[2 * f + 1] = 0.25f;
    }
    return audio;
}

TEST(Soundtrack, ChoosesTheBeamAndSaysWhyNotInOneLine) {
    const auto samples = two_columns();
    const auto audio = signal::AudioView::matrix(samples.data(), samples.size() / 2, 2);
    auto shipped = beam("Sound Tracking (Wadrel)");
    shipped->scale = 1.0f;
    auto plugin_same = beam("Sound Tracking (Wadrel)");
    // The same name and group as the shipped beam but another scale: a peak of 0.8 means the
    // plug-in ran, 0.4 the shipped one and 0.2 the exact group.
    plugin_same->scale = 2.0f;
    auto exact = beam("Lab Array");
    exact->scale = 0.5f;
    auto wide = beam("Wide (Wadrel)", "Summed Cardioids", {0, 2, 4, 6});
    auto slow = beam("Slow (Wadrel)");
    slow->rates = {16000, 32000, 48000};
    auto breaks = beam("Broken (Wadrel)");
    breaks->chunk_throws = true;

    struct Case {
        const char* name;
        BeamSources sources;
        std::optional<std::string> group;
        int rate;
        std::string line;
        // Empty when no track is expected.
        std::optional<float> last_sample;
    };
    // A group that is empty or not given picks by suffix, so "Lab Array" is passed over even when
    // it is listed first. A named group must match exactly, case included. A failing shipped list
    // ends the search, while a failing plug-in list must not cost a beam found among the shipped
    // ones.
    const Case cases[] = {
        {"shipped first", sources_of({shipped}, {plugin_same}), std::nullopt, 48000,
         "[doa-post] soundtrack: 'Summed Cardioids', 0.50s, peak 0.4000\n", 0.4f},
        {"exact group", sources_of({shipped, exact}), "Lab Array", 48000,
         "[doa-post] soundtrack: 'Summed Cardioids', 0.50s, peak 0.2000\n", 0.2f},
        {"empty group is the suffix match", sources_of({exact, shipped}), "", 48000,
         "[doa-post] soundtrack: 'Summed Cardioids', 0.50s, peak 0.4000\n", 0.4f},
        {"a plug-in when nothing shipped matches", sources_of({exact}, {plugin_same}), std::nullopt, 48000,
         "[doa-post] soundtrack: 'Summed Cardioids', 0.50s, peak 0.8000\n", 0.8f},
        {"group case differs", sources_of({exact}), "lab array", 48000,
         "[doa-post] no soundtrack: 'Summed Cardioids' not found in the bundled kits\n", std::nullopt},
        {"44100 Hz", sources_of({slow}), std::nullopt, 44100,
         "[doa-post] no soundtrack: 'Summed Cardioids' doesn't run at 44100 Hz\n", std::nullopt},
        {"missing columns", sources_of({wide}), std::nullopt, 48000,
         "[doa-post] no soundtrack: the beam wants wav columns [0, 2, 4, 6] but the file has 2\n", std::nullopt},
        {"a throwing render", sources_of({breaks}), std::nullopt, 48000,
         "[doa-post] soundtrack render failed: runtime_error: the kit trapped\n", std::nullopt},
        {"shipped list fails",
         {.shipped = []() -> std::vector<KitInterfacePtr> { throw std::logic_error("no host"); },
          .plugins = [] { return std::vector<KitInterfacePtr>{}; }},
         std::nullopt,
         48000,
         "[doa-post] no soundtrack (logic_error: no host)\n",
         std::nullopt},
        {"plug-in list fails",
         {.shipped = [shipped] { return std::vector<KitInterfacePtr>{shipped}; },
          .plugins = []() -> std::vector<KitInterfacePtr> { throw std::logic_error("gone"); }},
         std::nullopt,
         48000,
         "[doa-post] soundtrack: 'Summed Cardioids', 0.50s, peak 0.4000\n",
         0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedStderr err;
        const auto track =
            soundtrack_for(doa::frame_blocks(audio), c.rate, {.group_name = c.group, .sources = c.sources});
        EXPECT_EQ(err.text(), c.line);
        // Stops the test on a mismatch, since the block below dereferences both optionals.
        ASSERT_EQ(track.has_value(), c.last_sample.has_value());
        if (track) {
            // As many frames out as in, which holds only if the stream is flushed: the fake keeps
            // its last frame back until then.
            EXPECT_EQ(track->samples().size(), audio.frames());
            EXPECT_FLOAT_EQ(track->samples().back(), *c.last_sample);
        }
    }
    // The stream is closed even though its chunk threw. The shipped beam renders in three rows:
    // shipped first, empty group and failing plug-in list.
    EXPECT_EQ(*breaks->closes, 1);
    EXPECT_EQ(*shipped->closes, 3);
}

TEST(Soundtrack, AQuietBeamIsMadeUpToSevenTenthsAndNeverClipped) {
    EXPECT_DOUBLE_EQ(_soundtrack_makeup(0.1), 7.0);
    EXPECT_DOUBLE_EQ(_soundtrack_makeup(0.19), 0.7 / 0.19);
    // Makeup only raises quiet beams, so peaks from 0.2 up keep a gain of 1. So do silence, where
    // 0.7 / peak has no value, and near-silence, where 1e-06 would be amplified 700000 times.
    for (const double untouched : {0.0, 1e-06, 0.2, 0.4, 1.5})
        EXPECT_EQ(_soundtrack_makeup(untouched), 1.0) << untouched;

    auto quiet = beam("Sound Tracking (Wadrel)");
    // The gain is then 0.7 / 0.05 = 14, the x14 in the message.
    quiet->scale = 0.125f;  // a 0.4 ramp to a 0.05 peak
    const auto samples = two_columns(600000);
    const auto audio = signal::AudioView::matrix(samples.data(), samples.size() / 2, 2);
    CapturedStderr err;
    const auto track = soundtrack_for(doa::frame_blocks(audio), 48000, {.sources = sources_of({quiet})});
    EXPECT_EQ(err.text(), "[doa-post] soundtrack: 'Summed Cardioids', 12.50s, peak 0.0500 -> 0.700 (x14 makeup)\n");
    ASSERT_TRUE(track);
    EXPECT_FLOAT_EQ(track->samples().back(), 0.7f);
    // Fed block by block, every frame in its place.
    EXPECT_EQ(*quiet->chunks, static_cast<int>((600000 + SOUNDTRACK_BLOCK_FRAMES - 1) / SOUNDTRACK_BLOCK_FRAMES));
    std::vector<float> expected;
    double peak = 0.0;
    for (std::size_t f = 0; f < 600000; ++f) {
        expected.push_back(samples[2 * f] * 0.125f);
        peak = std::max(peak, static_cast<double>(expected.back()));
    }
    // Multiplied in double and narrowed once at the end, because the comparison below is exact and
    // rounding in another order could differ in the last bit.
    for (float& sample : expected) sample = static_cast<float>(sample * _soundtrack_makeup(peak));
    EXPECT_EQ(std::vector<float>(track->samples().begin(), track->samples().end()), expected);

    const std::vector<float> none;
    CapturedStderr empty_err;
    const auto empty = soundtrack_for(doa::frame_blocks(signal::AudioView::matrix(none.data(), 0, 2)), 48000,
                                      {.sources = sources_of({quiet})});
    // A recording without frames still gives a track, an empty one, rather than no track at all.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->samples().empty());
    EXPECT_EQ(empty_err.text(), "[doa-post] soundtrack: 'Summed Cardioids', 0.00s, peak 0.0000\n");
}

// The samples live in a file the system can drop under pressure, and a temporary folder that cannot
// take them costs the soundtrack alone, in one line.
TEST(Soundtrack, TheSamplesLieInAScratchFileAndAFolderThatCannotHoldThemFailsTheRender) {
    const auto samples = two_columns();
    const auto audio = signal::AudioView::matrix(samples.data(), samples.size() / 2, 2);
    auto shipped = beam("Sound Tracking (Wadrel)");
    {
        CapturedStderr err;
        const auto track = soundtrack_for(doa::frame_blocks(audio), 48000, {.sources = sources_of({shipped})});
        ASSERT_TRUE(track) << err.text();
        std::ifstream maps("/proc/self/maps");
        const auto at = reinterpret_cast<std::uintptr_t>(track->samples().data());
        std::string mapping;
        for (std::string line; std::getline(maps, line);) {
            const std::size_t dash = line.find('-');
            const std::size_t space = line.find(' ');
            // A line starts with a hexadecimal range such as 7f00-7f10, whose end is exclusive.
            // With the dash at 4 and the space at 9, the second substr takes 4 characters from
            // position 5.
            if (std::stoull(line.substr(0, dash), nullptr, 16) <= at &&
                at < std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16))
                mapping = line;
        }
        // Linux adds this mark to a mapping whose file has been unlinked. Ordinary heap memory has
        // no such mark, so this shows both that a file backs the samples and that its name is
        // already gone.
        EXPECT_NE(mapping.find("(deleted)"), std::string::npos) << mapping;
    }
    // Set only now, so that the render above still had a usable folder.
    const tarkel::testing::EnvGuard tmpdir("TMPDIR", "/nonexistent-scratch-folder");
    CapturedStderr err;
    EXPECT_FALSE(soundtrack_for(doa::frame_blocks(audio), 48000, {.sources = sources_of({shipped})}));
    const std::string said = err.text();
    EXPECT_EQ(said,
              "[doa-post] soundtrack render failed: ScratchError: TMPDIR names /nonexistent-scratch-folder for "
              "scratch files, which does not exist\n");
}

// What the reader has passed, read in the order a video's slots read it: once let go of, none of
// its pages stays mapped, and a second reading from the start finds the same values. Only the
// passed pages are looked at: how far ahead of the reader the system maps (its read-ahead, a large
// page-cache folio mapped on one fault) is the system's, not what the track lets go of.
TEST(Soundtrack, ReadInOrderItLetsGoOfWhatItsReaderPassedAndKeepsTheValues) {
    std::vector<float> samples(1'000'000);
    // The pattern repeats every 977 samples, which does not divide evenly into a page of 1024
    // floats, so a page put back in the wrong place would show other values.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 977) / 977.0f;
    Soundtrack track = Soundtrack::of(samples);
    const std::span<const float> read = track.samples();
    ASSERT_EQ(read.size(), samples.size());
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The whole pages below sample `end`, which letting go before it covers.
    const auto passed_mapped = [&](std::size_t end) {
        // Rounds down to whole pages. With 4096-byte pages, end = 1601 is 6404 bytes, so one page
        // is checked. The page holding sample `end` is left out, as the reader still needs the
        // rest of it.
        return tarkel::testing::mapped_pages(read.data(), end * sizeof(float) / page * page).first;
    };
    for (int pass = 0; pass < 2; ++pass) {  // the second video reads it again from the start
        SCOPED_TRACE(pass);
        constexpr std::size_t STRETCH = 1601;  // a slot's sound, never a whole number of pages
        for (std::size_t at = 0; at < read.size(); at += STRETCH) {
            const std::size_t end = std::min(read.size(), at + STRETCH);
            // The comparison comes before letting go because reading is what maps the pages. The
            // other way round, the pages just read would still be mapped when they are counted.
            ASSERT_TRUE(std::equal(read.begin() + static_cast<std::ptrdiff_t>(at),
                                   read.begin() + static_cast<std::ptrdiff_t>(end),
                                   samples.begin() + static_cast<std::ptrdiff_t>(at)))
                << at;
            track.let_go_before(end);
            ASSERT_EQ(passed_mapped(end), 0u) << "after the reader passed sample " << end;
        }
    }
}

TEST(Soundtrack, TheBeamChoiceReadsTheCameraBlockAndTheGroup) {
    // Builds lookups with fixed answers that ignore the name they are asked for. An empty
    // abi_group leaves the key out of the profile altogether.
    auto lookups = [](std::optional<foundation::Object> camera, std::string abi_group,
                      std::optional<std::string> bound) {
        return KitLookups{
            .doa_camera_config = [camera](std::string_view) { return camera; },
            .doa_profile =
                [abi_group](std::string_view) {
                    foundation::Object profile;
                    if (!abi_group.empty()) profile.set("abi_group_name", foundation::Value(abi_group));
                    return profile;
                },
            .representative_group = [bound](std::string_view) { return bound; },
        };
    };
    foundation::Object plain;
    plain.set("calibration", foundation::Value(std::string("cam.json")));
    foundation::Object manual = plain;
    manual.set("soundtrack_beam", foundation::Value(std::string("Manual Beam")));
    foundation::Object blank = plain;
    blank.set("soundtrack_beam", foundation::Value(std::string("")));

    EXPECT_EQ(soundtrack_beam_for_kit(std::nullopt, lookups(plain, "G", {})), BeamChoice{});
    EXPECT_EQ(soundtrack_beam_for_kit("", lookups(plain, "G", {})), BeamChoice{});
    EXPECT_EQ(soundtrack_beam_for_kit("kit", lookups(plain, "G", {})), (BeamChoice{"Summed Cardioids", "G"}));
    // A blank beam name counts as not set and falls back to the default beam.
    EXPECT_EQ(soundtrack_beam_for_kit("kit", lookups(blank, "G", {})), (BeamChoice{"Summed Cardioids", "G"}));
    EXPECT_EQ(soundtrack_beam_for_kit("kit", lookups(manual, "G", {})), (BeamChoice{"Manual Beam", "G"}));
    // With no abi_group_name in the profile, the representative group is used. The next line has
    // neither, and the kit's own name becomes the group.
    EXPECT_EQ(soundtrack_beam_for_kit("kit", lookups(manual, "", "Bound")), (BeamChoice{"Manual Beam", "Bound"}));
    EXPECT_EQ(soundtrack_beam_for_kit("Group X", lookups(plain, "", {})), (BeamChoice{"Summed Cardioids", "Group X"}));
    // Without a camera block there is no choice at all, even when both groups are known.
    EXPECT_EQ(soundtrack_beam_for_kit("kit", lookups(std::nullopt, "G", "Bound")), BeamChoice{});
    KitLookups throws = lookups(plain, "G", {});
    throws.doa_profile = [](std::string_view) -> foundation::Object { throw std::runtime_error("registry"); };
    // An exception from a lookup ends in the empty choice and does not reach the caller.
    EXPECT_EQ(soundtrack_beam_for_kit("kit", throws), BeamChoice{});
}

TEST(Soundtrack, TheShippedSummedCardioidsTrackIsTheBeamDrivenDirectly) {
    std::vector<KitInterfacePtr> shipped = kits::load_bundled_kit_interfaces(false);
    KitInterfacePtr summed;
    // Takes the first match in list order by name and group suffix, to arrive at the beam
    // soundtrack_for picks by default.
    for (const auto& iface : shipped)
        if (iface->name() == SOUNDTRACK_BEAM && iface->category().ends_with(SOUNDTRACK_GROUP_SUFFIX)) {
            summed = iface;
            break;
        }
    ASSERT_TRUE(summed) << "the shipped module has no Summed Cardioids beam";
    const std::vector<int> columns = summed->wav_channels();
    // Just wide enough for the highest column the beam reads: columns 0, 2, 4 and 6 would need 7
    // channels. Each channel gets a sine of its own frequency, so swapped columns would change the
    // result.
    const std::size_t n_channels = static_cast<std::size_t>(*std::max_element(columns.begin(), columns.end())) + 1;
    // Not a whole number of the kit's blocks, and one chunk or three.
    for (const std::size_t frames : {std::size_t{9000}, 2 * SOUNDTRACK_BLOCK_FRAMES + 9000}) {
        SCOPED_TRACE(frames);
        std::vector<float> samples(frames * n_channels);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < n_channels; ++c)
                samples[f * n_channels + c] =
                    0.3f * std::sin(0.01f * static_cast<float>(f) * static_cast<float>(c + 1));
        const auto audio = signal::AudioView::matrix(samples.data(), frames, n_channels);

        std::vector<std::vector<float>> inputs;
        for (const int column : columns) {
            auto& input = inputs.emplace_back(frames);
            for (std::size_t f = 0; f < frames; ++f) input[f] = audio(f, static_cast<std::size_t>(column));
        }
        const std::vector<std::span<const float>> spans(inputs.begin(), inputs.end());
        auto stream = summed->open_stream(0, std::nullopt, 48000);
        std::vector<float> direct;
        // A braced list is evaluated from left to right, so the chunk is fed before the flush. The
        // whole recording goes in as one chunk here, and equality with the track then shows that
        // its block borders leave no trace.
        for (const auto& out : {stream->chunk(spans), stream->flush()})
            for (std::size_t i = 0; i < out.samples.size(); i += static_cast<std::size_t>(out.columns))
                direct.push_back(out.samples[i]);
        stream->close();
        double peak = 0.0;
        for (const float s : direct) peak = std::max(peak, std::abs(static_cast<double>(s)));
        const double gain = _soundtrack_makeup(peak);
        for (float& s : direct) s = static_cast<float>(s * gain);

        CapturedStderr err;
        const auto track = soundtrack_for(doa::frame_blocks(audio), 48000, {.sources = sources_of(shipped)});
        ASSERT_TRUE(track) << err.text();
        EXPECT_EQ(track->samples().size(), frames);
        EXPECT_EQ(std::vector<float>(track->samples().begin(), track->samples().end()), direct);
        // Guards against an empty success, since two silent tracks would also be equal.
        EXPECT_GT(peak, 1e-3);
    }
}

}  // namespace
}  // namespace tarkel::doa_post
