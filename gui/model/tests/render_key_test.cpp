/*
 * Checks when two sets of render parts give one key and when they must not. Each table row changes
 * a field or two of a shared baseline, makes both keys with make_render_key and compares them;
 * rows that must match also compare hashes and collapse in an unordered_set. Two more tests read
 * the components back from a key and feed in rates that are refused. The parts hold their
 * configuration by pointer, so each test keeps its configurations as locals that are still alive
 * when the keys are made.
 */
#include "gui/model/render_key.h"

#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

namespace tarkel::gui {
namespace {

// The baseline is configurable but stores no configuration. A row that just sets stored_config
// therefore has it counted, and the untouched baseline serves as the case of no configuration.
RenderKeyParts parts() {
    return {.file_key = "/x/a.wav",
            .kit_id = "Quonn",
            .source_label = "Beam",
            .section_idx = 2,
            .kit_configurable = true,
            .stored_config = nullptr,
            .pipeline_rate = 16000};
}

// Sets the payload in the low bits of a quiet NaN, so payloads 1 and 2 give two NaNs with
// different bits. Keep it below 2^51: the bits from there up to the exponent are set already and
// would swallow it, and the top bit would change the sign.
double nan_with_payload(std::uint64_t payload) { return std::bit_cast<double>(0x7ff8000000000000ULL | payload); }

// parts() with one change.
template <class Change>
RenderKeyParts with(Change change) {
    RenderKeyParts p = parts();
    change(p);
    return p;
}

// parts() with this stored configuration (which must outlive the parts).
RenderKeyParts configured(const kits::ParamConfig& config) {
    return with([&](RenderKeyParts& p) { p.stored_config = &config; });
}

struct KeyPair {
    std::string name;
    RenderKeyParts a, b;
};

TEST(RenderKey, KeysThatNameOneRenderAreEqualAndHashAlike) {
    const kits::ParamConfig gain_int{{"gain", std::int64_t{5}}, {"mode", std::string("fast")}};
    const kits::ParamConfig gain_real{{"gain", 5.0}, {"mode", std::string("fast")}};
    // -0.0 equals 0 under == but has other bits, so a hash over the raw bits would split this
    // pair. The integer on the other side also has to match a real.
    const kits::ParamConfig gain_neg_zero{{"gain", -0.0}};
    const kits::ParamConfig gain_zero{{"gain", std::int64_t{0}}};
    // A NaN is unequal to itself under ==. With plain comparison a key holding one could not be
    // found again in a set, so NaNs of equal bits have to count as equal.
    const kits::ParamConfig nan_a{{"gain", nan_with_payload(1)}};
    const kits::ParamConfig nan_a_again{{"gain", nan_with_payload(1)}};
    const kits::ParamConfig empty;
    for (const KeyPair& row : {
             KeyPair{"no kit and the empty kit id", with([](auto& p) { p.kit_id = std::nullopt; }),
                     with([](auto& p) { p.kit_id = ""; })},
             KeyPair{"48000.0 Hz and 48000 Hz", with([](auto& p) { p.pipeline_rate = 48000.0; }),
                     with([](auto& p) { p.pipeline_rate = 48000; })},
             KeyPair{"a rate's fraction is dropped", with([](auto& p) { p.pipeline_rate = 44100.9; }),
                     with([](auto& p) { p.pipeline_rate = 44100; })},
             KeyPair{"an empty configuration and none", configured(empty), parts()},
             KeyPair{"a kit that cannot be configured ignores its configuration", with([&](auto& p) {
                         // With the flag left on, a stored gain of 5 does change the key, as the
                         // row "a configuration and none" in the next test shows.
                         p.kit_configurable = false;
                         p.stored_config = &gain_int;
                     }),
                     with([](auto& p) { p.kit_configurable = false; })},
             KeyPair{"an integer and the equal real", configured(gain_int), configured(gain_real)},
             KeyPair{"minus zero and zero", configured(gain_neg_zero), configured(gain_zero)},
             KeyPair{"NaNs of the same bits", configured(nan_a), configured(nan_a_again)},
         }) {
        SCOPED_TRACE(row.name);
        const RenderKey a = make_render_key(row.a), b = make_render_key(row.b);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.hash(), b.hash());
        // The set keeps one element only if hash and equality agree: b must land where a is and
        // then be dropped as a duplicate.
        EXPECT_EQ(std::unordered_set<RenderKey>({a, b}).size(), 1u);
    }
}

// Just == is checked here, not the hashes, since two different keys may share a hash by chance.
TEST(RenderKey, KeysOfDifferentRendersDiffer) {
    const kits::ParamConfig gain_5{{"gain", std::int64_t{5}}};
    const kits::ParamConfig gain_6{{"gain", std::int64_t{6}}};
    const kits::ParamConfig gain_text{{"gain", std::string("5")}};
    const kits::ParamConfig gain_fraction{{"gain", 5.5}};
    const kits::ParamConfig nan_a{{"gain", nan_with_payload(1)}};
    const kits::ParamConfig nan_b{{"gain", nan_with_payload(2)}};
    const kits::ParamConfig level_5{{"level", std::int64_t{5}}};
    for (const KeyPair& row : {
             KeyPair{"another file", with([](auto& p) { p.file_key = "/x/a.wav#2"; }), parts()},
             KeyPair{"another kit", with([](auto& p) { p.kit_id = "Pellow"; }), parts()},
             KeyPair{"another source", with([](auto& p) { p.source_label = "Channel 0"; }), parts()},
             KeyPair{"another section", with([](auto& p) { p.section_idx = -1; }), parts()},
             KeyPair{"another rate", with([](auto& p) { p.pipeline_rate = 48000; }), parts()},
             KeyPair{"one value differs", configured(gain_5), configured(gain_6)},
             KeyPair{"a text is no number", configured(gain_5), configured(gain_text)},
             KeyPair{"a fraction is no integer", configured(gain_5), configured(gain_fraction)},
             KeyPair{"NaNs of other bits", configured(nan_a), configured(nan_b)},
             KeyPair{"another name", configured(gain_5), configured(level_5)},
             KeyPair{"a configuration and none", configured(gain_5), parts()},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(make_render_key(row.a) == make_render_key(row.b));
    }
}

TEST(RenderKey, HoldsItsComponentsWithTheConfigurationSortedByName) {
    // The names are listed out of order. The last one starts with the byte 0xC3, which follows 'z'
    // (0x7A) when bytes compare as unsigned; compared as signed chars it would be negative and
    // come before "alpha".
    const kits::ParamConfig config{{"zeta", std::int64_t{1}}, {"alpha", 2.5}, {"\xc3\xa9t\xc3\xa9", std::string("x")}};
    RenderKeyParts p = parts();
    p.stored_config = &config;
    p.kit_id = std::nullopt;
    const RenderKey key = make_render_key(p);
    EXPECT_EQ(key.file_key(), "/x/a.wav");
    EXPECT_EQ(key.kit_id(), "");
    EXPECT_EQ(key.source_label(), "Beam");
    EXPECT_EQ(key.section_idx(), 2);
    EXPECT_EQ(key.pipeline_rate(), 16000);
    EXPECT_EQ(human_key(key), "Beam");
    // These two asserts stop the test before a null pointer is followed or a missing pair is
    // indexed.
    ASSERT_NE(key.config(), nullptr);
    ASSERT_EQ(key.config()->pairs().size(), 3u);
    EXPECT_EQ(key.config()->pairs()[0].first, "alpha");
    EXPECT_EQ(key.config()->pairs()[1].first, "zeta");
    EXPECT_EQ(key.config()->pairs()[2].first, "\xc3\xa9t\xc3\xa9") << "code point order: U+00E9 after z";
}

// A rate is cut to whole hertz, and these have no whole number to be cut to: 1e300 lies far beyond
// the 64-bit range of about 9.2e18. Casting such a double to an integer is undefined in C++, so
// the refusal has to come before the cast.
TEST(RenderKey, ARateThatIsNoNumberOfHertzIsRefused) {
    for (const double rate :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(rate);
        RenderKeyParts p = parts();
        p.pipeline_rate = rate;
        EXPECT_THROW((void)make_render_key(p), signal::InvalidArgument);
    }
}

}  // namespace
}  // namespace tarkel::gui
