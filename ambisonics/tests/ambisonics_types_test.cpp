/*
 * Pins down, partly at compile time and partly at run time, what the ambisonics value types
 * promise: accessors that give no write access, text and enum forms that convert both ways,
 * equality by value, and exact constants.
 */
#include "ambisonics/ambisonics_types.h"

#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace tarkel::ambisonics {
namespace {

// Immutable records: nothing hands out a field to write through, and an output is never made
// without saying which device it plays to.
static_assert(!std::is_default_constructible_v<OutputChoice>);
// The accessors are called on a non-const object, so an overload returning a writable reference
// would be picked here and break the build.
static_assert(std::is_same_v<decltype(std::declval<Section&>().name()), const std::string&>);
static_assert(std::is_same_v<decltype(std::declval<SourceSpan&>().start()), std::int64_t>);
static_assert(std::is_same_v<decltype(std::declval<InputChoice&>().capsule_columns()), const std::array<int, 4>&>);
static_assert(std::is_same_v<decltype(std::declval<OutputChoice&>().device()), std::optional<int>>);
static_assert(std::is_same_v<decltype(std::declval<FieldStats&>().elevation()), double>);
static_assert(std::is_same_v<decltype(HRIR_BASE_DELAY), const int>);

TEST(AmbisonicsTypes, ModesAndComputedConstants) {
    EXPECT_EQ(RENDER_MODES, (std::array<std::string_view, 3>{"beam", "stereo", "binaural"}));
    for (const RenderMode mode : {RenderMode::beam, RenderMode::stereo, RenderMode::binaural})
        EXPECT_EQ(render_mode(render_mode_text(mode)), mode);
    EXPECT_EQ(render_mode_text(RenderMode::stereo), RENDER_STEREO);
    // Compared without tolerance, so even a change in the last bit fails: 5π/6 (150 degrees) here
    // and π/4 (45 degrees) below.
    EXPECT_EQ(HEAD_SHADOW_THETA_MIN, 2.6179938779914944);
    EXPECT_EQ(STEREO_HALF_ANGLE, 0.7853981633974483);
    // Matching is case-sensitive and the empty text is no mode either: "Stereo" is refused though
    // "stereo" is accepted.
    for (const char* text : {"Surround", "Stereo", ""}) {
        try {
            (void)render_mode(text);
            ADD_FAILURE() << text;
        } catch (const signal::InvalidArgument& error) {
            EXPECT_EQ(error.what(), std::string("unknown rendering mode '") + text + "'");
        }
    }
    try {
        (void)render_mode("it's");
        ADD_FAILURE();
    } catch (const signal::InvalidArgument& error) {
        // A text that contains an apostrophe is quoted with double quotes, so the quoted part
        // stays unambiguous.
        EXPECT_STREQ(error.what(), "unknown rendering mode \"it's\"");
    }
}

TEST(AmbisonicsTypes, RecordsCompareByValueAndTracksOwnTheirLists) {
    EXPECT_EQ(FieldStats(0.5, 0.9, -20.0).elevation(), 0.0);
    EXPECT_EQ(Section("360 Distractor", 10, 20), Section("360 Distractor", 10, 20));
    EXPECT_NE(Section("360 Distractor", 10, 20), Section("360 Distractor", 10, 21));
    EXPECT_EQ(OutputChoice("Default", std::nullopt), OutputChoice("Default", std::nullopt));
    // Device 0 is a real choice and must not compare equal to having no device.
    EXPECT_NE(OutputChoice("Default", std::nullopt), OutputChoice("Default", 0));
    EXPECT_EQ(InputChoice("Pellow", 3, 6, {0, 1, 2, 5}).capsule_columns()[3], 5);

    // Both tracks start from equal arguments; filling the lists of one must leave the other's
    // empty.
    AmbisonicsTrack a("take", signal::AudioBuffer::matrix(4, 4), SAMPLE_RATE);
    AmbisonicsTrack b("take", signal::AudioBuffer::matrix(4, 4), SAMPLE_RATE);
    a.sections.emplace_back("360 Distractor", 0, 2);
    a.sources.emplace_back("hats", 0, 1);
    EXPECT_TRUE(b.sections.empty());
    EXPECT_TRUE(b.sources.empty());
    a.name = "renamed";
    a.sample_rate = 44100;
    EXPECT_EQ(a.name, "renamed");
}

}  // namespace
}  // namespace tarkel::ambisonics
