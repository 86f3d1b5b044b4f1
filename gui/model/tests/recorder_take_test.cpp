/*
 * Checks the functions that choose a recorder's default kit, name a take and prepare its export.
 * The export works in two steps: one function picks which columns of the take to write and in
 * which order, the other copies them and inserts the echo reference as an extra column. The tests
 * run each step separately on small takes and kit entries built in memory, with no device
 * involved.
 */
#include "gui/model/recorder_take.h"

#include "gui/model/loaded_file.h"
#include "gui/model/tests/record_access.h"
#include "kits/tests/kit_registry_fakes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

// A remembered label wins only if it is selectable now and matches exactly, case included. The
// list's order matters only in the last fallback, where "Gone Kit" without Grellis gives the first
// entry.
TEST(RecorderTake, TheDefaultKitIsTheRememberedOneThenGrellisThenTheFirstSelectable) {
    struct Case {
        const char* name;
        std::vector<std::string> selectable;
        std::string saved;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"remembered and selectable", {"Tarkel Quad", "Grellis", "Pellow"}, "Pellow", "Pellow"},
        {"remembered but greyed for the device", {"Tarkel Quad", "Grellis"}, "Pellow", "Grellis"},
        {"nothing remembered", {"Tarkel Quad", "Grellis"}, "", "Grellis"},
        {"no Grellis", {"Tarkel Quad", "Pellow"}, "Gone Kit", "Tarkel Quad"},
        {"nothing selectable", {}, "Pellow", ""},
        {"a remembered text differing in case is another label", {"Tarkel Quad", "Grellis"}, "grellis", "Grellis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(default_recorder_kit(c.selectable, c.saved), c.expected);
    }
}

TEST(RecorderTake, TheSlugKeepsLettersAndDigitsAndStripsOuterUnderscoresOnly) {
    struct Case {
        const char* kit;
        const char* slug;
    };
    // Each rejected character becomes one underscore and runs are not merged: ") · " gives four,
    // the two-byte dot counting once. Letters outside ASCII are kept, and a byte that is not valid
    // UTF-8 becomes one underscore. That literal is split because "\xffb" would read the b as
    // another hex digit.
    const std::vector<Case> cases{
        {"Desk Array (4 mic) · Beam", "Desk_Array__4_mic____Beam"},
        {"  (x)  ", "x"},
        {"", "Recording"},
        {"(·)", "Recording"},
        {"___", "Recording"},
        {"Müller Ærø 2", "Müller_Ærø_2"},
        {"会議室", "会議室"},
        {"a\xff"
         "b",
         "a_b"},
        {"Tarkel_Quad", "Tarkel_Quad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kit);
        EXPECT_EQ(_slug_inline(c.kit), c.slug);
    }
}

TEST(RecorderTake, ATakeIsNamedByItsKitAndTheSecondItStarted) {
    std::tm at{};
    // std::tm counts years from 1900 and months from 0, so tm_mon 2 is March and prints as 03.
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 4;
    at.tm_hour = 9;
    at.tm_min = 15;
    at.tm_sec = 2;
    EXPECT_EQ(take_name("Desk Array (4 mic) · Beam", at), "Desk_Array__4_mic____Beam_2026-03-04_091502");
    EXPECT_EQ(take_name("  (x)  ", at), "x_2026-03-04_091502");
    EXPECT_EQ(take_name("", at), "Recording_2026-03-04_091502");
    at.tm_hour = 21;
    EXPECT_EQ(take_name("(·)", at), "Recording_2026-03-04_211502") << "a 24-hour clock";
}

// ---- the export's columns ----

using foundation::Value;
using signal::AudioBuffer;
constexpr int NONE = kits::CHANNEL_NONE;

Value ints(const std::vector<int>& values) {
    Value::Array items;
    for (int v : values) items.emplace_back(v);
    return Value(std::move(items));
}

// A finished take of `channels` columns and `frames` rows, sample (f, c) = c + f / 8.
std::shared_ptr<LoadedFile> finished_take(int channels, std::size_t frames = 4, bool from_board = true) {
    // Steps of 1/8 are exact in float, so equality comparisons hold. With fewer than eight rows
    // the whole part of a sample is its column and the fraction its row.
    AudioBuffer audio = AudioBuffer::matrix(frames, static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            audio(f, static_cast<std::size_t>(c)) = static_cast<float>(c) + static_cast<float>(f) / 8.0f;
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = "<live>/Recording 1",
                                                           .basename = "take",
                                                           .sample_rate = 48000,
                                                           .n_channels = channels,
                                                           .audio = audio,
                                                           .loaded_samples = static_cast<std::int64_t>(frames),
                                                           .capture_is_quonn = from_board});
}

// A built-in kit's entry, with `record_channels` when given.
Value builtin(std::optional<std::vector<int>> record_channels) {
    foundation::Object entry;
    entry.set("label", Value("Tarkel Quad"));
    // Without a list the key is left out altogether, which is a different case from an empty list.
    if (record_channels) entry.set("record_channels", ints(*record_channels));
    return Value(std::move(entry));
}

// A plug-in kit's entry as the registry keeps it: its interface and the interface's maps. Inputs
// whose `loopback` entry is not NONE read the host loopback.
Value plugin_kit(std::vector<int> wav, std::vector<int> record, std::vector<int> audiodev,
                 std::vector<int> loopback = {}) {
    auto iface = kits::testing::fake("Desk", "Beam");
    // Inputs include the loopback one, so wav can be longer than record and audiodev, which list
    // microphones only.
    iface->n_inputs_ = static_cast<int>(wav.size());
    iface->wav_channels_ = wav;
    iface->loopback_channels_ = loopback;
    int n_loopback = 0;
    for (int channel : loopback) n_loopback += channel != NONE ? 1 : 0;
    iface->n_loopback_ = n_loopback;
    foundation::Object entry;
    entry.set("label", Value("1.0 · Desk · Beam"));
    entry.set("record_channels", ints(record));
    entry.set("_wav_channels", ints(wav));
    entry.set("_audiodev_channels", ints(audiodev));
    entry.set("_plugin", Value(std::shared_ptr<const foundation::Opaque>(iface)));
    return Value(std::move(entry));
}

TEST(RecorderTake, TheExportWritesThePluginsWavLayoutElseTheKitsRecordingColumnsElseEveryColumn) {
    struct Case {
        const char* name;
        std::optional<Value> cfg;
        bool from_board;
        std::vector<int> cols;
    };
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Read by input: input 0 goes to WAV column 2, input 1 to 0, input 2 to 1. Written in WAV
    // order, the board map {4, 5, 6} gives {5, 6, 4} and the device map {7, 8, 9} gives {8, 9, 7}.
    const Value three_mics = plugin_kit({2, 0, 1}, {4, 5, 6}, {7, 8, 9});
    // The plug-in layout is used only if it is complete. One microphone without a column, one
    // column past the take or a gap in the WAV order drops the whole layout, and the listed
    // recording columns that fit the take are used in their own order. If none fit, as with {12,
    // 13} in a take of twelve, every column is written.
    const std::vector<Case> cases{
        {"no kit (External)", std::nullopt, true, all},
        {"a built-in kit's recording columns, in their order", builtin({{5, 0, 1, 2, 3, 4}}), true, {5, 0, 1, 2, 3, 4}},
        {"listed columns past the take", builtin({{12, 13}}), true, all},
        {"only the columns inside the take", builtin({{3, 12, 1}}), true, {3, 1}},
        {"a built-in kit without recording columns", builtin(std::nullopt), true, all},
        {"each WAV column takes its microphone's board column", three_mics, true, {5, 6, 4}},
        {"an ordinary sound device uses its own map", three_mics, false, {8, 9, 7}},
        {"a microphone without a device column falls back",
         plugin_kit({2, 0, 1}, {4, 5, 6}, {7, NONE, 9}),
         false,
         {4, 5, 6}},
        {"a board column past the take falls back to the listed columns inside it",
         plugin_kit({2, 0, 1}, {4, 5, 40}, {7, 8, 9}),
         true,
         {4, 5}},
        {"a WAV column without a microphone falls back", plugin_kit({0, 2}, {4, 5}, {4, 5}), true, {4, 5}},
        {"the loopback input's WAV column is left for the reference",
         plugin_kit({0, 1, 2, 3}, {4, 5, 6}, {4, 5, 6}, {NONE, NONE, NONE, 0}),
         true,
         {4, 5, 6}},
        {"a loopback WAV column first", plugin_kit({1, 2, 0}, {6, 7}, {6, 7}, {NONE, NONE, 0}), true, {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_recorder_export_cols(c.cfg, *finished_take(12, 4, c.from_board)), c.cols);
    }
    foundation::Object odd;
    odd.set("label", Value("Odd"));
    // Text where a column number belongs. Numbers past the take are passed over, but this has to
    // throw instead of falling back to all columns.
    odd.set("record_channels", Value(Value::Array{Value("x")}));
    EXPECT_THROW((void)_recorder_export_cols(Value(std::move(odd)), *finished_take(12)), kits::ConfigError)
        << "a configuration fault is reported, not guessed around";
}

TEST(RecorderTake, TheReferenceGoesInAtTheKitsLoopbackColumnPaddedWithZeros) {
    struct Case {
        const char* name;
        // An insert position in the output, not a column of the take. At 0 the microphones shift
        // right by one; 9 is beyond the three columns, so the reference goes last. With no
        // position, no column is added.
        std::optional<int> loopback_column;
        std::vector<float> reference;  // empty: the take has none
        std::vector<std::vector<float>> frames;
    };
    // Columns 2, 0, 1 of a three-column take (sample (f, c) = c + f / 8) over three frames.
    const std::vector<Case> cases{
        {"no loopback", std::nullopt, {}, {{2.0f, 0.0f, 1.0f}, {2.125f, 0.125f, 1.125f}, {2.25f, 0.25f, 1.25f}}},
        {"at column 0",
         0,
         {-0.5f, -0.25f, -0.75f},
         {{-0.5f, 2.0f, 0.0f, 1.0f}, {-0.25f, 2.125f, 0.125f, 1.125f}, {-0.75f, 2.25f, 0.25f, 1.25f}}},
        {"after the three columns, a shorter reference padded",
         3,
         {-0.5f},
         {{2.0f, 0.0f, 1.0f, -0.5f}, {2.125f, 0.125f, 1.125f, 0.0f}, {2.25f, 0.25f, 1.25f, 0.0f}}},
        {"past the columns: appended; without a reference all zeros",
         9,
         {},
         {{2.0f, 0.0f, 1.0f, 0.0f}, {2.125f, 0.125f, 1.125f, 0.0f}, {2.25f, 0.25f, 1.25f, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LoadedFile> take = finished_take(3, 3);
        // An empty list leaves the take without any reference, which is how the zero-filled column
        // of the last case comes about.
        if (!c.reference.empty())
            testing::RecordAccess::fields(*take).take_echo_ref.store(
                std::make_shared<const AudioBuffer>(AudioBuffer::vector(c.reference)));
        // Output column 0 reads take column 2, which is why the expected rows start with 2.0,
        // 2.125 and 2.25.
        const std::vector<int> cols{2, 0, 1};
        const AudioBuffer out = _recorder_export_audio(*take, cols, c.loopback_column);
        ASSERT_EQ(out.frames(), 3u);
        // Copied into nested vectors so that one comparison covers the column count as well as
        // every sample.
        std::vector<std::vector<float>> frames;
        for (std::size_t f = 0; f < out.frames(); ++f) {
            frames.emplace_back();
            for (std::size_t k = 0; k < out.channels(); ++k) frames.back().push_back(out(f, k));
        }
        EXPECT_EQ(frames, c.frames);
    }
}

}  // namespace
}  // namespace tarkel::gui
