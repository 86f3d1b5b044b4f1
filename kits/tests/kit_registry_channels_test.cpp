/*
 * Checks which columns and capture paths the registry reports, first for one interface and then
 * for kits and whole families. Fake interfaces carry the channel maps, a Harness turns them and a
 * JSON configuration into a registry, and the queries are compared with hand-worked columns. Two
 * tests start from the same loopback_harness and adjust its fakes or its hidden list before make()
 * builds the registry. Plug-in kits are then registered on the finished registry to show that they
 * answer the same queries.
 */
#include "kits/kit_registry.h"

#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarkel::kits {
namespace {

using testing::CapturedStderr;
using testing::fake;
using testing::FakeIface;
using testing::Harness;
using Ints = std::vector<int>;

// ---- loopback channel maps ----

std::shared_ptr<FakeIface> loopback_iface(Ints loopback, Ints wav) {
    // Builds a fake whose loopback map has one entry per input: 15 marks a microphone, another
    // value is the index of the loopback signal that input takes. The second map gives the
    // recorder column of each input.
    auto iface = fake("G", "L");
    iface->n_inputs_ = static_cast<int>(loopback.size());
    // Starting at -1 makes a map without loopback entries come out as 0 loopback signals. {15, 0,
    // 15} gives 1, and {15, 2, 0} gives 3 although index 1 is unused.
    int highest = -1;
    for (int c : loopback)
        if (c != CHANNEL_NONE) highest = std::max(highest, c);
    iface->n_loopback_ = highest + 1;
    // The map is moved away only now, after its size and its highest index have been read from it.
    iface->loopback_channels_ = std::move(loopback);
    iface->wav_channels_ = std::move(wav);
    return iface;
}

// Works through the free functions on single interfaces, without a registry.
TEST(KitRegistryLoopback, LiveColumnsAndWavColumnsOfOneInterface) {
    auto aec = loopback_iface({15, 0, 15}, {0, 2, 1});
    // Inputs 0 and 2 are microphones and take 4 and 5 in turn; input 1 takes loopback index 0,
    // which is live column 12.
    EXPECT_EQ(_live_cols_with_loopback(*aec, {4, 5}, Ints{12}), (Ints{4, 12, 5}));
    EXPECT_EQ(_live_cols_with_loopback(*aec, {4, 5}, std::nullopt), (Ints{4, LOOPBACK_ZEROS, 5}));
    // An empty list differs from nullopt: loopback is asked for, but index 0 has no column, so the
    // slot becomes -1.
    EXPECT_EQ(_live_cols_with_loopback(*aec, {4, 5}, Ints{}), (Ints{4, -1, 5}));
    // Surplus microphone columns are ignored: two microphone inputs use 4 and 5, and 9 is left
    // over.
    EXPECT_EQ(_live_cols_with_loopback(*aec, {4, 5, 9}, Ints{12}), (Ints{4, 12, 5}));
    // Too few is an error: the second microphone input has no column to take.
    EXPECT_THROW((void)_live_cols_with_loopback(*aec, {4}, Ints{12}), KitRegistryError);
    auto plain = fake("G", "P");
    // Without a loopback map the microphone columns pass through in order and the loopback column
    // is not used.
    EXPECT_EQ(_live_cols_with_loopback(*plain, {7, 3}, Ints{12}), (Ints{7, 3}));

    // Inputs 1 and 3 both read loopback index 0, at recorder columns 7 and 9; the first one found
    // stands for the index.
    EXPECT_EQ(_iface_loopback_wav_columns(*loopback_iface({15, 0, 15, 0}, {3, 7, 4, 9})), (Ints{7}));
    // The result is ordered by loopback index, not by input: index 0 sits at column 8 and index 2
    // at column 6, while the unused index 1 is skipped.
    EXPECT_EQ(_iface_loopback_wav_columns(*loopback_iface({15, 2, 0}, {1, 6, 8})), (Ints{8, 6}));
    EXPECT_TRUE(_iface_loopback_wav_columns(*plain).empty());
    EXPECT_FALSE(_iface_has_loopback(nullptr));
    EXPECT_FALSE(_iface_has_loopback(plain.get()));
}

// Keeps pointers to the three Tolkar fakes that the harness also holds, so a test can change one
// of them in place before building the registry.
struct LoopbackKits {
    Harness h;
    std::shared_ptr<FakeIface> a_plain, b_aec, c_aec;
};

// Sets up a family whose first variant has no loopback while the other two do, plus two kits with
// a hidden loopback mode. The differing columns show which variant an answer came from.
LoopbackKits loopback_harness() {
    LoopbackKits kits;
    Harness& h = kits.h;
    h.set_config(R"([
      {"label": "Tolkar A", "algorithm": "vmq2200", "required_channels": 4, "abi_group_name": "Tolkar · A"},
      {"label": "Tolkar B", "algorithm": "vmq2200", "required_channels": 4, "abi_group_name": "Tolkar · B"},
      {"label": "Tolkar C", "algorithm": "vmq2200", "required_channels": 4, "abi_group_name": "Tolkar · C"},
      {"label": "Echo", "algorithm": "beamformers_aec", "required_channels": 4, "abi_group_name": "Echo Group"},
      {"label": "Single", "algorithm": "dunt", "required_channels": 4, "abi_group_name": "Single Group",
       "abi_name": "Hidden AEC"}
    ])");
    kits.a_plain = fake("Tolkar · A", "Beam");
    // Input 2 carries the loopback signal and is recorded in column 5; the matching column of
    // variant C is 9.
    kits.b_aec = loopback_iface({15, 15, 0}, {0, 1, 5});
    kits.b_aec->category_ = "Tolkar · B";
    // The 15 stands for no column and must not appear in the merged list.
    kits.b_aec->quonn_channels_ = {3, 15};
    kits.b_aec->audiodev_channels_ = {0, 1};
    kits.c_aec = loopback_iface({15, 15, 0}, {0, 1, 9});
    kits.c_aec->category_ = "Tolkar · C";
    kits.c_aec->quonn_channels_ = {2, 3};
    kits.c_aec->audiodev_channels_ = {6, 7};
    // Echo: one plain mode and one echo-cancelling mode hidden on this channel.
    auto echo_plain = fake("Echo Group", "Beam");
    auto echo_hidden = loopback_iface({15, 0}, {0, 3});
    // loopback_iface gives its fakes a fixed category and name, so both are replaced to bind this
    // one to its kit and to match the hidden list.
    echo_hidden->category_ = "Echo Group";
    echo_hidden->name_ = "AEC";
    // Single: bound to one hidden mode, which still counts.
    auto single = loopback_iface({0, 15}, {2, 0});
    single->category_ = "Single Group";
    single->name_ = "Hidden AEC";
    h.bundled = {kits.a_plain, kits.b_aec, kits.c_aec, echo_plain, echo_hidden, single};
    // Hidden modes are listed as pairs of group and mode name, so both parts must match the fakes
    // above.
    h.hidden = {{"Echo Group", "AEC"}, {"Single Group", "Hidden AEC"}};
    return kits;
}

// Asks the same questions with no selection, a family name and a kit id, since the kit queries
// accept only ids while the column queries also accept families.
TEST(KitRegistryLoopback, KitsAndFamilies) {
    CapturedStderr err;
    auto kits = loopback_harness();
    auto reg = kits.h.make();
    for (std::optional<std::string> none :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"External"}}) {
        EXPECT_FALSE(reg->kit_has_loopback(none));
        EXPECT_FALSE(reg->family_has_loopback(none));
        EXPECT_TRUE(reg->loopback_mic_columns(none, false).empty());
        EXPECT_TRUE(reg->loopback_wav_columns(none).empty());
    }
    EXPECT_FALSE(reg->kit_has_loopback("Tolkar"));  // a family is no kit id
    EXPECT_TRUE(reg->family_has_loopback("Tolkar"));
    EXPECT_FALSE(reg->kit_has_loopback("Tolkar A"));
    EXPECT_TRUE(reg->kit_has_loopback("Tolkar B"));
    EXPECT_EQ(reg->loopback_wav_columns("Tolkar"), (Ints{5}));  // the first variant that reads one
    EXPECT_EQ(reg->loopback_wav_columns("Tolkar C"), (Ints{9}));
    // Overlapping columns once, ascending, without 15.
    EXPECT_EQ(reg->loopback_mic_columns("Tolkar", false), (Ints{2, 3}));
    // The flag switches from the capture-board columns to the audio-device columns: {0, 1} of
    // variant B and {6, 7} of variant C are joined.
    EXPECT_EQ(reg->loopback_mic_columns("Tolkar", true), (Ints{0, 1, 6, 7}));

    // A hidden loopback mode of a multi-mode kit does not count; one bound alone is never filtered.
    EXPECT_FALSE(reg->kit_has_loopback("Echo"));
    EXPECT_TRUE(reg->loopback_wav_columns("Echo").empty());
    EXPECT_TRUE(reg->loopback_mic_columns("Echo", false).empty());
    EXPECT_TRUE(reg->kit_has_loopback("Single"));

    // A second, independent harness with nothing hidden shows that the hidden list alone decided
    // the answers above. The mode's map {15, 0} puts loopback on input 1, recorded in column 3.
    auto shown = loopback_harness();
    shown.h.hidden.clear();
    auto visible = shown.h.make();
    EXPECT_TRUE(visible->kit_has_loopback("Echo"));
    EXPECT_EQ(visible->loopback_wav_columns("Echo"), (Ints{3}));

    // A plug-in kit reads the columns registration stored.
    auto plugin = loopback_iface({15, 15, 0}, {0, 1, 2});
    // Category and version give the family name "Room (1.0)" that the queries below use.
    plugin->category_ = "Room";
    plugin->quonn_channels_ = {4, 15};
    plugin->audiodev_channels_ = {8, 9};
    reg->register_plugin_kit({plugin});
    EXPECT_TRUE(reg->family_has_loopback("Room (1.0)"));
    EXPECT_EQ(reg->loopback_mic_columns("Room (1.0)", false), (Ints{4}));
    EXPECT_EQ(reg->loopback_mic_columns("Room (1.0)", true), (Ints{8, 9}));
    EXPECT_EQ(reg->loopback_wav_columns("Room (1.0)"), (Ints{2}));
}

// ---- capture-path capabilities ----

TEST(KitRegistryCapture, SpecialInputsTable) {
    Harness h;
    // The first kit names a group that no interface belongs to; the second is bound to an
    // interface that leaves both capability flags unset. They are expected to answer alike.
    h.set_config(R"([
      {"label": "Unbound", "algorithm": "dunt", "required_channels": 2, "abi_group_name": "Nowhere"},
      {"label": "Silent", "algorithm": "dunt", "required_channels": 2, "abi_group_name": "Silent Group"}
    ])");
    h.bundled = {fake("Silent Group", "Beam")};  // provides neither flag
    CapturedStderr err;
    auto reg = h.make();
    struct Row {
        const char* name;
        std::optional<std::string> input;
        bool kit_quonn, kit_audiodev, family_quonn, family_audiodev;
    };
    // The defaults differ by path: a known kit supports the capture board unless told otherwise,
    // but the audio device only when an interface says so. An unknown name supports neither.
    const std::vector<Row> rows{
        {"none", std::nullopt, false, false, true, true},
        {"External", "External", false, false, false, true},
        {"empty text", "", false, false, false, true},
        {"no kit id and no family", "Nothing", false, false, false, false},
        {"kit bound to no interface", "Unbound", true, false, true, false},
        {"interface provides neither attribute", "Silent", true, false, true, false},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message; the checks do not stop the loop, so the remaining
        // rows still run.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reg->kit_supports_quonn(row.input), row.kit_quonn);
        EXPECT_EQ(reg->kit_supports_audiodev(row.input), row.kit_audiodev);
        EXPECT_EQ(reg->family_supports_quonn(row.input), row.family_quonn);
        EXPECT_EQ(reg->family_supports_audiodev(row.input), row.family_audiodev);
    }
}

// A family supports a path as soon as one of its kits does, so the flags are spread over the
// variants to make different ones decide.
TEST(KitRegistryCapture, FamiliesAnswerForTheirKits) {
    CapturedStderr err;
    auto kits = loopback_harness();
    kits.a_plain->quonn_supported_ = false;  // its own USB device: no capture-board column
    kits.b_aec->audiodev_supported_ = true;
    // With A and B both refusing the capture board, only C, whose flag is untouched, can make the
    // family answer true.
    kits.b_aec->quonn_supported_ = false;
    auto reg = kits.h.make();
    EXPECT_FALSE(reg->kit_supports_quonn("Tolkar A"));
    EXPECT_FALSE(reg->family_supports_quonn("Tolkar A"));  // a kit id answers as the kit
    EXPECT_TRUE(reg->family_supports_audiodev("Tolkar"));  // the second variant qualifies
    EXPECT_TRUE(reg->family_supports_quonn("Tolkar"));     // the third, by default

    // Only the second mode supports the audio device: the kit id of the first must still say no
    // while the family says yes.
    auto plugin_a = fake("Room", "A");
    auto plugin_b = fake("Room", "B");
    plugin_b->audiodev_supported_ = true;
    reg->register_plugin_kit({plugin_a, plugin_b});
    EXPECT_FALSE(reg->kit_supports_audiodev("1.0 · Room · A"));
    EXPECT_TRUE(reg->family_supports_audiodev("Room (1.0)"));
}

}  // namespace
}  // namespace tarkel::kits
