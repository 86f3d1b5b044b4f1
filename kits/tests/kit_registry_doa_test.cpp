/*
 * Covers how a board's microphone geometry replaces its own interfaces with the four DoA Array
 * modes, and how a DoA profile is found for a kit, a family or a group. Fakes carry the category,
 * folder and channel maps, while the Harness maps a pair of folder and trimmed category to a
 * profile, standing in for the files beside a plug-in. Binding tests compare the returned
 * interfaces and the refusal lines on stderr; profile tests compare the returned objects and count
 * reads.
 */
#include "kits/kit_registry.h"

#include "kits/kit_registry_wrappers.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace tarkel::kits {
using foundation::Object;
using foundation::Value;
using foundation::parse_json;

namespace {

namespace fs = std::filesystem;
using testing::CapturedStderr;
using testing::fake;
using testing::FakeIface;
using testing::Harness;
using Strings = std::vector<std::string>;

// Assembles four little-endian bytes starting from the highest, so the result does not depend on
// the byte order of the machine. Bytes 0, 0, 128, 63 become 0x3F800000, which is 1.0. The caller
// must leave four bytes after the offset, as there is no bounds check.
float f32_at(const calibration::Bytes& blob, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | blob[offset + static_cast<std::size_t>(i)];
    return std::bit_cast<float>(bits);
}

TEST(KitRegistryDoaArray, MicArrayBlobLayout) {
    // Each record has seven numbers, the position in millimetres first, and is stored as seven
    // float32 values, hence 28 bytes per microphone.
    std::vector<MicForBlob> mics{
        {10, 0, 0, 0, 0, 1, 1}, {0, -20, 5, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 0}, {1, 2, 3, 0, 1, 0, 0}};
    calibration::Bytes blob = _mic_array_blob(mics);
    ASSERT_EQ(blob.size(), 116u);  // 4 + 28 * 4
    // The microphone count leads the blob as a little-endian 32-bit integer.
    EXPECT_EQ((calibration::Bytes(blob.begin(), blob.begin() + 4)), (calibration::Bytes{4, 0, 0, 0}));
    // 0.01 m is stored as the nearest float32; the rest exactly.
    const std::vector<float> first{0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    for (std::size_t k = 0; k < first.size(); ++k) EXPECT_EQ(f32_at(blob, 4 + 4 * k), first[k]) << k;
    // Microphone 1 starts at byte 32, so its y is at byte 36: -20 mm is stored as -0.02 m.
    EXPECT_EQ(f32_at(blob, 4 + 28 + 4), -0.02f);
    EXPECT_EQ(f32_at(blob, 4 + 28 + 8), 0.005f);
    // Microphone 3 starts at byte 88 and its z is at byte 96: 3 mm become 0.003 m. Reading the
    // last record would expose a wrong stride that the first one cannot show.
    EXPECT_EQ(f32_at(blob, 4 + 28 * 3 + 8), 0.003f);
}

/// A doa_camera block of n microphones on the x axis reading `columns`.
Object camera_profile(int n, std::vector<int> columns = {}) {
    std::string mics;
    // The microphones stand 10 mm apart, so three of them lie at x = 0, 10 and 20.
    for (int i = 0; i < n; ++i)
        mics += std::string(i ? ", " : "") + "{\"pos_mm\": [" + std::to_string(10 * i) + ", 0, 0]}";
    std::string json = "{\"doa_camera\": {\"array\": \"generic\", \"mics\": [" + mics + "]";
    // With no columns given the key is left out, not written as an empty list. The binding tests
    // rely on such a profile matching the audio-device columns 0, 1, 2, 3 of a four-microphone
    // board.
    if (!columns.empty()) {
        json += ", \"input_columns\": [";
        for (std::size_t i = 0; i < columns.size(); ++i) json += (i ? ", " : "") + std::to_string(columns[i]);
        json += "]";
    }
    return parse_json(json + "}}").as_object();
}

// Makes one fake template for each of the DoA Array modes, in their order. The category states the
// microphone count, which is how a template set is matched to a board.
std::vector<KitInterfacePtr> templates_for(int n, std::string version = "1.0") {
    std::vector<KitInterfacePtr> templates;
    for (std::string_view mode : DOA_ARRAY_MODES) {
        auto t = fake("DoA Array · Mic Array (" + std::to_string(n) + " mics)", std::string(mode), version);
        t->n_inputs_ = n;
        templates.push_back(t);
    }
    return templates;
}

std::shared_ptr<FakeIface> board_iface(const std::string& name, int n_inputs = 4) {
    // The blanks around the category are deliberate: profiles and ids use the trimmed name, while
    // the bound modes must report the original text.
    auto iface = fake(" Acme · Cam ", name, "3.1");
    iface->directory_ = "/kits/acme";
    iface->n_inputs_ = n_inputs;
    iface->audiodev_channels_ = {0, 1, 2, 3};
    iface->audiodev_supported_ = true;
    iface->wav_channels_ = {0, 1, 2, 3};
    iface->quonn_channels_ = {4, 5, 6, 7};
    return iface;
}

TEST(KitRegistryDoaArray, ABoardGroupBecomesTheFourBoundModes) {
    Harness h;
    h.bundled = templates_for(4);
    // The key uses the trimmed name, so the lookup works only if the registry trims the category
    // before asking for the profile.
    h.profiles[{fs::path("/kits/acme"), "Acme · Cam"}] = camera_profile(4);
    CapturedStderr err;
    auto reg = h.make();
    auto beam = board_iface("Beam");
    auto omni = board_iface("Omni");
    // Has no folder and therefore no geometry, so it must pass through unchanged as the first
    // entry.
    auto other = fake("Other", "X", "3.1");
    auto entries = reg->register_plugin_kit({other, beam, omni});
    EXPECT_EQ(err.text(), "");
    // One entry for the untouched interface and four that replace the two board modes.
    ASSERT_EQ(entries.size(), 5u);
    Strings names;
    std::shared_ptr<const calibration::Bytes> blob;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        auto iface = _rep_iface(entries[i]);
        auto bound = std::dynamic_pointer_cast<const DoaArrayBound>(iface);
        ASSERT_TRUE(bound);
        names.push_back(iface->name());
        EXPECT_EQ(iface->category(), " Acme · Cam ");  // the first interface's, untrimmed
        EXPECT_EQ(iface->version(), "3.1");
        EXPECT_EQ(iface->directory(), fs::path("/kits/acme"));
        EXPECT_EQ(iface->quonn_channels(), (std::vector<int>{4, 5, 6, 7}));
        // Entry 0 is the untouched interface, so bound entry i belongs to mode i - 1.
        EXPECT_EQ(iface->display_name(), std::string(DOA_ARRAY_MODES[i - 1]) + " - 3.1");
        auto baked = iface->baked_config();
        ASSERT_TRUE(baked);
        EXPECT_EQ(std::get<calibration::Bytes>(baked->at("Mic Array")).size(), 116u);
        // The first bound mode supplies the blob, and the following ones must hold the same
        // pointer, not merely equal bytes.
        if (!blob) blob = bound->blob();
        EXPECT_EQ(bound->blob(), blob);  // one blob for the group
        EXPECT_EQ(bound->replaced(), (std::vector<KitInterfacePtr>{beam, omni}));
    }
    EXPECT_EQ(names, (Strings{DOA_ARRAY_MODES.begin(), DOA_ARRAY_MODES.end()}));
    // The rank is the mode's place in DOA_ARRAY_MODES. Anything that is not a bound array mode
    // gets 4, one past the last place, and so sorts after them.
    EXPECT_EQ(reg->_doa_array_rank("3.1 · Acme · Cam · Manual Beam"), 2);
    EXPECT_EQ(reg->_doa_array_rank("3.1 · Acme · Cam · Single Cardioid"), 0);
    EXPECT_EQ(reg->_doa_array_rank("3.1 · Other · X"), 4);
    EXPECT_EQ(reg->_doa_array_rank("nothing"), 4);

    // Closing two bound modes of one group closes its interfaces (a second close is a no-op in the
    // hosts) and never the template.
    _rep_iface(entries[1])->close();
    _rep_iface(entries[2])->close();
    // Each bound mode closes both replaced interfaces, so closing two modes gives two calls on
    // each of them.
    EXPECT_EQ(beam->closes, 2);
    EXPECT_EQ(omni->closes, 2);
    for (const auto& t : h.bundled) EXPECT_EQ(std::dynamic_pointer_cast<const FakeIface>(t)->closes, 0);
}

// Walks through the checks that can refuse a binding. A refused group comes back unchanged with
// one line on stderr giving the reason.
TEST(KitRegistryDoaArray, GroupsThatKeepTheirOwnModes) {
    struct Row {
        const char* name;
        int mics;
        std::vector<int> columns;
        int n_inputs;
        std::optional<bool> audiodev_supported;
        std::string line;  // empty: bound
    };
    // The group is named as it is grouped: trimmed.
    const std::string keeps = "[plugin] 'Acme · Cam' keeps its own modes: ";
    // The first row has 6 microphones but interfaces with 4 inputs, so two checks could fail; the
    // missing templates are the reason reported. The last row repeats the columns of the third but
    // has no audio-device map, so that comparison is skipped and the group is bound.
    const std::vector<Row> rows{
        {"no templates for the count", 6, {}, 4, true, "this build has no DoA Array modes for 6 mics"},
        {"input count", 4, {}, 6, true, "its interfaces take 6 inputs for 4 mics"},
        {"audio-device columns",
         4,
         {4, 5, 6, 7},
         4,
         true,
         "its audio-device columns [0, 1, 2, 3] are not the mic array's [4, 5, 6, 7]"},
        {"no audio-device map", 4, {4, 5, 6, 7}, 4, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.bundled = templates_for(4);
        h.profiles[{fs::path("/kits/acme"), "Acme · Cam"}] = camera_profile(row.mics, row.columns);
        CapturedStderr err;
        auto reg = h.make();
        auto first = board_iface("Beam", row.n_inputs);
        first->audiodev_supported_ = row.audiodev_supported;
        // Its 9 inputs would be refused if they were looked at, which shows that only the first
        // interface of a group decides.
        auto second = board_iface("Omni", 9);  // never compared
        auto bound = reg->_bind_doa_arrays({first, second});
        if (row.line.empty()) {
            EXPECT_EQ(bound.size(), 4u);
            EXPECT_EQ(err.text(), "");
        } else {
            // Compares pointers, so the group must return the very same interfaces in the same
            // order.
            EXPECT_EQ(bound, (std::vector<KitInterfacePtr>{first, second}));
            EXPECT_EQ(err.text(), keeps + row.line + "\n");
        }
    }
}

// Calls _bind_doa_arrays directly with hand-made lists to pin down the grouping, the order of the
// output and the choice of templates.
TEST(KitRegistryDoaArray, TemplatesGroupingAndSilentRefusals) {
    Harness h;
    h.set_config(R"([{"label": "Built", "algorithm": "dunt", "required_channels": 4, "abi_group_name": "Built In"}])");
    h.bundled = templates_for(4);
    h.profiles[{fs::path("/kits/acme"), "Acme · Cam"}] = camera_profile(4);
    h.profiles[{fs::path("/kits/b"), "Acme · Cam"}] = camera_profile(3);
    h.profiles[{fs::path("/kits/acme"), "Built In"}] = camera_profile(4);
    h.profiles[{fs::path("/kits/acme"), "Vavoroziziv Uzizevirar · Desk"}] = camera_profile(4);
    // The inner capture ends when the lambda returns, so lines written while the registry is built
    // do not reach the capture declared afterwards.
    auto reg = [&] {
        CapturedStderr attach_lines;
        return h.make();
    }();
    CapturedStderr err;

    // Built-in groups and calibration groups keep their interfaces silently; so does a group
    // without a folder; groups gather at their first member; templates never come back.
    auto builtin = fake("Built In", "B");
    // This fake and the calibration fake below get a folder with a profile, so being built in or
    // being a calibration is the reason they stay unbound, not missing geometry.
    builtin->directory_ = "/kits/acme";
    auto dod = fake("Vavoroziziv Uzizevirar · Desk", "D");
    dod->directory_ = "/kits/acme";
    auto nofolder = fake("Acme · Cam", "N");
    auto x1 = fake("X", "1");
    auto x2 = fake("X", "2");
    auto own_template = templates_for(5).front();
    auto out = reg->_bind_doa_arrays({x1, builtin, own_template, dod, x2, nofolder});
    // x2 moves up beside x1 because a group is placed where its first member stood, and the
    // template is dropped from the result.
    EXPECT_EQ(out, (std::vector<KitInterfacePtr>{x1, x2, builtin, dod, nofolder}));
    EXPECT_EQ(err.text(), "");

    // A build's own templates replace the shipped ones, even when they lack the board's count.
    auto board = board_iface("Beam");
    // The list brings templates for 3 microphones only. The shipped ones for 4 would fit the board
    // but are not used as a fallback, so the board keeps its mode.
    auto own = templates_for(3, "3.1");
    std::vector<KitInterfacePtr> with_own{board};
    with_own.insert(with_own.end(), own.begin(), own.end());
    EXPECT_EQ(reg->_bind_doa_arrays(with_own), (std::vector<KitInterfacePtr>{board}));
    EXPECT_NE(err.text().find("this build has no DoA Array modes for 4 mics"), std::string::npos);

    // The same category from two folders forms two groups.
    auto in_b = board_iface("Beam", 3);
    in_b->directory_ = "/kits/b";
    // The fake still lists four audio-device columns, which could not match an array of three;
    // switching the support off skips that comparison.
    in_b->audiodev_supported_ = false;
    auto three = templates_for(3);
    std::vector<KitInterfacePtr> list{board_iface("Beam"), in_b};
    list.insert(list.end(), three.begin(), three.end());
    // Templates in the list replace the shipped ones altogether, so the four-microphone set has to
    // be in it for the first board to be bound.
    list.insert(list.end(), h.bundled.begin(), h.bundled.end());
    auto both = reg->_bind_doa_arrays(list);
    ASSERT_EQ(both.size(), 8u);
    // The first four results belong to the first folder, so index 4 is the first mode of the
    // second folder's group and must use the first three-microphone template.
    EXPECT_EQ(std::dynamic_pointer_cast<const DoaArrayBound>(both[4])->templ(), three[0]);

    // Two templates with one category and name: the later one is bound.
    auto later = fake("DoA Array · Mic Array (4 mics)", "Single Cardioid");
    auto templates = templates_for(4);
    // The duplicate goes in after the regular set, because position alone decides which of two
    // equal templates is used.
    templates.push_back(later);
    templates.insert(templates.begin(), board_iface("Beam"));
    auto bound = reg->_bind_doa_arrays(templates);
    ASSERT_EQ(bound.size(), 4u);
    EXPECT_EQ(std::dynamic_pointer_cast<const DoaArrayBound>(bound[0])->templ(), later);
}

// Closing must go on past a failure: a and b both throw, c is still closed once, and the error of
// a is the one the caller sees.
TEST(KitRegistryDoaArray, CloseReachesEveryReplacedInterfaceAndRethrowsTheFirstError) {
    auto a = fake("G", "A");
    auto b = fake("G", "B");
    auto c = fake("G", "C");
    a->close_throws = true;
    b->close_throws = true;
    auto templ = fake("DoA Array · Mic Array (4 mics)", "Manual Beam");
    DoaArrayBound bound(templ, {a, b, c}, std::make_shared<const calibration::Bytes>(calibration::Bytes{0, 0, 0, 0}));
    try {
        bound.close();
        // Reached only if close returns normally. An exception of another type is not caught below
        // and also fails the test.
        FAIL() << "no error";
    } catch (const tarkel::Error& error) {
        EXPECT_STREQ(error.what(), "cannot unload A");
    }
    EXPECT_EQ(c->closes, 1);
    EXPECT_EQ(templ->closes, 0);
}

// ---- DoA profiles ----

Harness profile_harness() {
    // Two Tolkar kits share "Cam Group", one with a camera block of its own and one without, so
    // the effect of the group's sidecar can be told apart from the kit's own entry.
    Harness h;
    h.set_config(R"([
      {"label": "Bare", "algorithm": "dunt", "required_channels": 2},
      {"label": "Quiet", "algorithm": "dunt", "required_channels": 2, "abi_group_name": "Quiet Group"},
      {"label": "Tolkar VMQ2200", "algorithm": "vmq2200", "required_channels": 2, "abi_group_name": "Cam Group",
       "doa_camera": {"array": "corbex4"}, "doa_camera_vid_pid": "old"},
      {"label": "Tolkar VMQ2210", "algorithm": "vmq2210", "required_channels": 2, "abi_group_name": "Cam Group"},
      {"label": "Pellow", "algorithm": "pellow", "required_channels": 4, "abi_group_name": "Pellow",
       "doa_viz": {"sphere": true}},
      {"label": "Odd", "algorithm": "dunt", "required_channels": 2, "doa_camera": [1, 2]},
      {"label": "Shared", "algorithm": "dunt", "required_channels": 2, "abi_group_name": "Room"}
    ])");
    Object sidecar = camera_profile(3);
    // The empty block gives the sidecar a second key besides the camera.
    sidecar.set("doa_viz", Value(Object{}));
    h.builtin_profiles["Cam Group"] = sidecar;
    return h;
}

// Follows a built-in kit's profile from its configuration entry through the group's sidecar, with
// a read counter to check the caching.
TEST(KitRegistryDoaProfile, BuiltInKitsFamiliesAndCaching) {
    Harness h = profile_harness();
    CapturedStderr err;
    auto reg = h.make();
    EXPECT_TRUE(reg->doa_profile(std::nullopt).empty());
    EXPECT_TRUE(reg->doa_profile("").empty());
    EXPECT_EQ(reg->doa_camera_config(std::nullopt), std::nullopt);
    EXPECT_TRUE(reg->doa_profile("nothing at all").empty());

    // Without a group, and without a DoA folder, a kit answers with its own entry.
    EXPECT_EQ(*reg->doa_profile("Bare").find("label"), Value("Bare"));
    EXPECT_EQ(*reg->doa_profile("Quiet").find("label"), Value("Quiet"));
    // The count is taken after the first query for this group, so the repeated query must not
    // raise it.
    const int reads = *h.builtin_reads;
    (void)reg->doa_profile("Quiet");
    EXPECT_EQ(*h.builtin_reads, reads);  // cached, also when empty

    // The sidecar's blocks replace the configuration's whole; the entry's other keys remain.
    Object tolkar = reg->doa_profile("Tolkar VMQ2200");
    // The entry's own block named "corbex4"; seeing "generic" shows that the sidecar's block won.
    EXPECT_EQ(*tolkar.find("doa_camera")->get("array"), Value("generic"));
    EXPECT_EQ(*tolkar.find("label"), Value("Tolkar VMQ2200"));
    EXPECT_EQ(*tolkar.find("abi_group_name"), Value("Cam Group"));
    EXPECT_EQ(*tolkar.find("doa_camera_vid_pid"), Value("old"));                       // the sidecar has none
    EXPECT_EQ(reg->doa_profile("Tolkar").find("label")->as_text(), "Tolkar VMQ2200");  // the first variant
    EXPECT_EQ(*h.builtin_reads, reads + 1);  // one read for the group's two kits

    // This group has no sidecar, so the blocks come from the entry itself. It holds a doa_viz
    // block and no camera, hence the nullopt below.
    Object pellow = reg->doa_profile("Pellow");
    EXPECT_EQ(pellow.find("doa_viz")->literal(), "{'sphere': True}");
    EXPECT_EQ(reg->doa_camera_config("Pellow"), std::nullopt);
    EXPECT_EQ(reg->doa_camera_config("Odd"), std::nullopt);  // not a keyed record
    ASSERT_TRUE(reg->doa_camera_config("Tolkar VMQ2210"));
    // Two kits belong to the group; the first in configuration order represents it.
    EXPECT_EQ(reg->doa_profile_for_group("Cam Group").find("label")->as_text(), "Tolkar VMQ2200");
}

// Registers three builds one after another, so that the order of registration decides which of two
// same-named groups answers.
TEST(KitRegistryDoaProfile, RunTimeKitsAndGroupPrecedence) {
    Harness h = profile_harness();
    Object room = camera_profile(3);
    // Both builds use the category "Room" once trimmed; their folders keep the profiles apart,
    // with three and four microphones.
    h.profiles[{fs::path("/p/one"), "Room"}] = room;
    h.profiles[{fs::path("/p/two"), "Room"}] = camera_profile(4);
    CapturedStderr err;
    auto reg = h.make();
    auto plain = fake("Plain", "A", "1");
    auto first = fake("  Room ", "A", "2");
    first->directory_ = "/p/one";
    auto second = fake("Room", "A", "3");
    second->directory_ = "/p/two";
    reg->register_plugin_kit({plain});
    reg->register_plugin_kit({first});
    reg->register_plugin_kit({second});
    // Without a folder there is nowhere to read a profile from, so the answer is an empty object
    // and not an error.
    EXPECT_TRUE(reg->doa_profile("1 · Plain · A").empty());
    EXPECT_EQ(reg->doa_profile("2 · Room · A"), room);
    EXPECT_EQ(reg->doa_profile("Room (2)"), room);
    // The built-in "Shared" kit of group Room has no camera, so the first run-time build wins; it
    // reports its group with blanks, which the group lookup trims and the representative keeps.
    EXPECT_EQ(reg->doa_profile_for_group("Room"), room);
    EXPECT_EQ(reg->doa_profile("Room"), room);  // no kit id, no family: an ABI group
    EXPECT_EQ(reg->_representative_hw_id_for_group("2 · Room · A"), "  Room ");
    // This kit's configuration entry names no group, so there is nothing to represent.
    EXPECT_EQ(reg->_representative_hw_id_for_group("Bare"), std::nullopt);
    (void)reg->unregister_plugin_kit("2");
    // With build "2" gone, the group passes to the next build that has a camera, so the answer
    // must not be held over from before the removal.
    EXPECT_EQ(reg->doa_profile_for_group("Room"), *reg->hardware_record("3 · Room · A")->doa_profile);
}

}  // namespace
}  // namespace tarkel::kits
