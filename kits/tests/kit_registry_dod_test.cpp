/*
 * Runs a KitRegistry on real .dod files in a temporary folder and on fake interfaces, and checks
 * which kits come out of the two together. Each test fills a Folders object and its harness before
 * calling make(), because the registry gets copies of the harness fields at that moment. A
 * calibration is paired with the template whose input count equals its number of capsules, and the
 * pair becomes a DodCalibrated interface behind a labelled kit. Interfaces are compared by
 * pointer, so a template is told apart from another with the same names.
 */
#include "kits/kit_registry.h"

#include "calibration/dod_writer.h"
#include "calibration/tests/calibration_builder.h"
#include "kits/kit_registry_wrappers.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarkel::kits {
using foundation::Value;

namespace {

namespace fs = std::filesystem;
using testing::CapturedStderr;
using testing::fake;
using testing::FakeIface;
using testing::Harness;
using testing::TempDir;
using Strings = std::vector<std::string>;

// Shared by template groups and calibration kits: a calibration named "Desk" appears under this
// prefix followed by "Desk".
const std::string PREFIX = "Vavoroziziv Uzizevirar · ";

/// A valid calibration of `channels.size()` capsules, written with the calibration writer.
fs::path write_dod(const fs::path& path, const std::string& name, std::vector<std::int64_t> channels,
                   std::int64_t take_channels = 0) {
    using namespace calibration::testing;
    // No test here reads the filled values, so constants are enough; the name, the channel list
    // and the take count are what matter.
    calibration::Calibration cal = minimal_calibration(name, std::move(channels), 16000, constant_fill(0.5f),
                                                       constant_fill(0.25f), constant_fill(1.0f));
    // Must be set before the write below. Zero stands for no take count, and the kit then gets its
    // channel count from the calibration's channels: {1, 0} gives 2.
    cal.nb_take_channels = take_channels;
    // Creates nested folders such as user/vendor, so a test can name a path of any depth without
    // preparing it.
    fs::create_directories(path.parent_path());
    calibration::write(cal, path);
    return path;
}

// Sets the input count along with the names, since fake() leaves it at 2 whatever the names say.
// The mode "Beam n" ends up in the kit label, as in "1.0 · ... Desk · Beam 2".
std::shared_ptr<FakeIface> dod_template(int n, std::string version = "1.0") {
    auto t = fake(PREFIX + "Calibration (" + std::to_string(n) + " mics)", "Beam " + std::to_string(n), version);
    t->n_inputs_ = n;
    return t;
}

// Only the shipped and user folders are given to the harness; a file in the third becomes known to
// a registry through load_dod_calibration alone. The temporary folder is declared first because
// the paths after it are built from it.
struct Folders {
    TempDir tmp;
    fs::path shipped = tmp.path() / "shipped";
    fs::path user = tmp.path() / "user";
    fs::path elsewhere = tmp.path() / "elsewhere";
    Harness h;

    Folders() {
        fs::create_directories(shipped);
        fs::create_directories(user);
        fs::create_directories(elsewhere);
        // A folder that is named twice has to be read once, or a.dod would show up twice in the
        // expected listing.
        h.shipped_dirs = {shipped, shipped / "." /* the same folder by another spelling */};
        h.user_dir = user;
    }
};

// Keeps the order in which dod_labels() yields its pairs, so comparing the result checks the order
// as well.
Strings labels_of(const KitRegistry& reg) {
    Strings labels;
    for (const auto& [path, label] : reg.dod_labels()) labels.push_back(label);
    return labels;
}

// Follows one mixed set of files through two stages. The raw listing still holds duplicates, an
// unreadable file and one without a template, six paths in all; registration then reduces them to
// three kits.
TEST(KitRegistryDod, ListingSuffixesDuplicatesAndSkippedFiles) {
    Folders f;
    write_dod(f.shipped / "a.dod", "Desk", {0, 1});
    write_dod(f.shipped / "b.dod", "Desk", {1, 0});              // same name: dropped
    write_dod(f.shipped / "c.DOD", "Upper", {0, 1});             // the suffix is case-sensitive here
    write_dod(f.shipped / "sub" / "deep.dod", "Deep", {0, 1});   // shipped folders are flat
    write_dod(f.shipped / "five.dod", "Five", {0, 1, 2, 3, 4});  // no template: no kit, no line
    write_dod(f.user / "vendor" / "x.dod", "Desk", {0, 1}, 6);   // user folder: any depth
    write_dod(f.user / "y.dod", "Desk", {1, 0});
    f.tmp.write("user/bad.dod", "not a calibration");
    fs::create_symlink(f.shipped / "a.dod", f.user / "link.dod");  // listed once, as shipped
    // The link points at its own parent, so a walk that followed it would enter the same folder
    // again and again.
    fs::create_directory_symlink(f.user, f.user / "loop");         // never followed
    auto fixed = fake(PREFIX + "Room", "Fixed");
    // The fixed interface stands last here, yet its entry is expected first in the result, ahead
    // of the calibrations.
    f.h.bundled = {dod_template(2), dod_template(3), fixed};
    // Starts before the registry is made, so lines written during construction would also count
    // against the single line expected below.
    CapturedStderr err;
    auto reg = f.h.make();

    auto files = reg->_dod_calibration_files();
    Strings listed;
    for (const auto& file : files)
        listed.push_back(fs::relative(file.path, f.tmp.path()).string() + (file.shipped ? "*" : ""));
    // The star marks a shipped file. Shipped files come before the user's, and each group is in
    // path order.
    EXPECT_EQ(listed, (Strings{"shipped/a.dod*", "shipped/b.dod*", "shipped/five.dod*", "user/bad.dod",
                               "user/vendor/x.dod", "user/y.dod"}));

    auto entries = reg->register_bundled_dod();
    // One line, for the one unreadable file, with the reader's message (which names the file).
    const std::string lines = err.text();
    // With position 0, rfind can match only at the very start, which makes this a prefix test and
    // leaves the reader's message open.
    EXPECT_EQ(lines.rfind("[dod] skipped: " + (f.user / "bad.dod").string(), 0), 0u) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    // The shipped a.dod takes the plain label. The user's files are numbered in listing order:
    // vendor/x.dod becomes "(custom)" and y.dod "(custom 2)".
    EXPECT_EQ(labels_of(*reg), (Strings{PREFIX + "Desk", PREFIX + "Desk (custom)", PREFIX + "Desk (custom 2)"}));
    ASSERT_EQ(entries.size(), 4u);  // the fixed interface and three calibrations
    EXPECT_EQ(*entries[0].get("label"), Value("1.0 · " + PREFIX + "Room · Fixed"));
    EXPECT_EQ(reg->hardware_family_of(entries[1].get("label")->as_text()), PREFIX + "Desk");
    // The take's channel count makes the kit's recording shape.
    EXPECT_EQ(*entries[2].get("required_channels"), Value(6));
    // Six take channels are recorded as 0 to 5, although the calibration itself maps only two.
    EXPECT_EQ(entries[2].get("record_channels")->literal(), "[0, 1, 2, 3, 4, 5]");
    EXPECT_EQ(entries[3].get("required_channels")->literal(), "2");  // no take count: the WAV map
    auto calibrated = std::dynamic_pointer_cast<const DodCalibrated>(_rep_iface(entries[1]));
    ASSERT_TRUE(calibrated);
    EXPECT_EQ(calibrated->wav_channels(), (std::vector<int>{0, 1}));
    // A pointer comparison: the kit runs on the shipped two-capsule template itself, not on a
    // copy.
    EXPECT_EQ(calibrated->templ(), f.h.bundled[0]);
    EXPECT_EQ(std::get<calibration::Calibration>(calibrated->baked_config()->at("Calibration")).name, "Desk");
    EXPECT_EQ(reg->dod_source_version(), "1.0");
    // The whole shipped build is kept as the source, the fixed interface included, not just the
    // two templates.
    EXPECT_EQ(reg->dod_source_ifaces().size(), 3u);
    EXPECT_EQ(reg->plugin_family_version(PREFIX + "Desk"), std::nullopt);

    // A second start-up call does nothing.
    EXPECT_TRUE(reg->register_bundled_dod().empty());
}

TEST(KitRegistryDod, LabelsTakenByFixedInterfacesAndTheShippedRule) {
    Folders f;
    write_dod(f.shipped / "room.dod", "Room", {0, 1});  // shipped, label taken: dropped
    write_dod(f.user / "room.dod", "Room", {0, 1});     // user: "(custom)"
    // The fixed interface comes after the template in the list and still gets the label "Room", so
    // fixed labels are claimed before calibrations are named.
    f.h.bundled = {dod_template(2), fake(PREFIX + "Room", "Fixed")};
    CapturedStderr err;
    auto reg = f.h.make();
    (void)reg->register_bundled_dod();
    EXPECT_EQ(labels_of(*reg), (Strings{PREFIX + "Room (custom)"}));
}

TEST(KitRegistryDod, ListsWithoutTemplatesComeBackUnchanged) {
    Folders f;
    write_dod(f.shipped / "a.dod", "Desk", {0, 1});
    CapturedStderr err;
    auto reg = f.h.make();
    auto plain = fake("Room", "A");
    // A calibration is waiting in the shipped folder, so an unchanged snapshot shows that the call
    // did nothing with it when no template was passed.
    const std::string before = reg->debug_snapshot();
    EXPECT_EQ(reg->_expand_dod_templates({plain}), (std::vector<KitInterfacePtr>{plain}));
    EXPECT_EQ(reg->debug_snapshot(), before);
    // Two templates of one input count: the later one serves.
    auto early = dod_template(2);
    auto later = dod_template(2);
    auto out = reg->_expand_dod_templates({early, later});
    // One file with two matching templates gives one interface, not one for each template.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<const DodCalibrated>(out[0])->templ(), later);
}

// Loading by hand returns the family label. The file joins the session list only if it is not
// listed already and a template takes it.
TEST(KitRegistryDod, LoadingCalibrationFiles) {
    Folders f;
    write_dod(f.shipped / "desk.dod", "Desk", {0, 1});
    f.h.bundled = {dod_template(2), dod_template(3)};
    CapturedStderr err;
    auto reg = f.h.make();
    (void)reg->register_bundled_dod();

    const fs::path room = write_dod(f.elsewhere / "room.dod", "Room", {0, 1, 2});
    EXPECT_EQ(reg->load_dod_calibration(room), PREFIX + "Room");
    EXPECT_EQ(reg->load_dod_calibration(room), PREFIX + "Room");  // once only
    EXPECT_EQ(reg->dod_session_files(), (std::vector<fs::path>{room}));
    EXPECT_EQ(reg->load_dod_calibration(f.shipped / "desk.dod"), PREFIX + "Desk");  // already listed
    EXPECT_EQ(reg->dod_session_files().size(), 1u);
    // The label returned is the family line of the kit drop-down.
    auto lines = reg->hardware_families();
    EXPECT_NE(std::find(lines.begin(), lines.end(), PREFIX + "Room"), lines.end());

    const fs::path five = write_dod(f.elsewhere / "five.dod", "Five", {0, 1, 2, 3, 4});
    try {
        (void)reg->load_dod_calibration(five);
        // FAIL() leaves the whole test at once, whereas the ADD_FAILURE() further down records the
        // failure and lets the test go on.
        FAIL() << "accepted";
    } catch (const KitRegistryError& error) {
        EXPECT_STREQ(error.what(), "no Vavoroziziv Uzizevirar takes a 5-microphone calibration");
    }
    // Still only the first file: a refused calibration leaves no trace in the session list.
    EXPECT_EQ(reg->dod_session_files(), (std::vector<fs::path>{room}));

    const fs::path bad = f.tmp.write("elsewhere/bad.dod", "int x;");
    EXPECT_THROW((void)reg->load_dod_calibration(bad), KitRegistryError);
    try {
        (void)reg->load_dod_calibration(f.elsewhere / "missing.dod");
        ADD_FAILURE() << "a missing file was taken";
    } catch (const KitRegistryError& error) {
        EXPECT_EQ(std::string(error.what()), (f.elsewhere / "missing.dod").string() + ": No such file or directory");
    }
}

// Each block builds its own folders and registry, so no template source carries over into the next
// one.
TEST(KitRegistryDod, TemplateSourceRules) {
    {
        // No templates shipped: loading is not available.
        Folders f;
        const fs::path room = write_dod(f.elsewhere / "room.dod", "Room", {0, 1});
        CapturedStderr err;
        auto reg = f.h.make();
        try {
            (void)reg->load_dod_calibration(room);
            FAIL() << "accepted";
        } catch (const KitRegistryError& error) {
            EXPECT_STREQ(error.what(), "the Vavoroziziv Uzizevirar is not available in this build");
        }
    }
    {
        // Templates but no calibration yet: the start-up registration is refused, the source stands,
        // and a loaded file registers through it.
        Folders f;
        f.h.bundled = {dod_template(2)};
        CapturedStderr err;
        auto reg = f.h.make();
        try {
            (void)reg->register_bundled_dod();
            FAIL() << "accepted";
        } catch (const KitRegistryError& error) {
            EXPECT_STREQ(error.what(), "no plugin interfaces to register");
        }
        EXPECT_EQ(reg->dod_source_version(), "1.0");
        const fs::path room = write_dod(f.elsewhere / "room.dod", "Room", {0, 1});
        EXPECT_EQ(reg->load_dod_calibration(room), PREFIX + "Room");
        // A file no template takes, as the first and only calibration, gets the capsule message.
        const fs::path three = write_dod(f.elsewhere / "three.dod", "Three", {0, 1, 2});
        EXPECT_THROW((void)reg->load_dod_calibration(three), KitRegistryError);
    }
    {
        // A build refused for its version does not become the template source.
        Folders f;
        write_dod(f.shipped / "desk.dod", "Desk", {0, 1});
        f.h.bundled = {dod_template(2)};
        CapturedStderr err;
        auto reg = f.h.make();
        (void)reg->register_bundled_dod();
        const std::string before = reg->debug_snapshot();
        // Clashes through its version alone, which the shipped build already holds.
        auto clash = dod_template(2, "1.0");
        EXPECT_THROW(reg->register_plugin_kit({clash}), KitRegistryError);
        EXPECT_EQ(reg->debug_snapshot(), before);
        EXPECT_EQ(reg->dod_source_ifaces(), (std::vector<KitInterfacePtr>{f.h.bundled[0]}));
        // A plug-in build with its own templates takes over; the shipped ones then step aside.
        auto own = dod_template(2, "8");
        reg->register_plugin_kit({own});
        EXPECT_EQ(reg->dod_source_version(), "8");
        EXPECT_TRUE(reg->register_bundled_dod().empty());
        // Builds the Desk calibration again, this time on the plug-in's template, which has the
        // same group and mode as the shipped one.
        auto refreshed = reg->refresh_dod_calibrations();
        ASSERT_EQ(refreshed.size(), 1u);
        EXPECT_EQ(std::dynamic_pointer_cast<const DodCalibrated>(_rep_iface(refreshed[0]))->templ(), own);
    }
}

TEST(KitRegistryDod, ReloadMovesCalibrationKitsOntoTheNewModule) {
    Folders f;
    write_dod(f.shipped / "desk.dod", "Desk", {0, 1});
    auto old_template = dod_template(2);
    auto old_other = fake("Pellow", "Omni");
    // Version, group and mode equal those of the old template, so the kit label survives the
    // reload and only the pointer behind it changes.
    auto new_template = dod_template(2);
    f.h.bundled = {old_template, old_other};
    f.h.reloaded = {new_template};
    CapturedStderr err;
    auto reg = f.h.make();
    (void)reg->register_bundled_dod();
    const std::string label = "1.0 · " + PREFIX + "Desk · Beam 2";
    ASSERT_EQ(std::dynamic_pointer_cast<const DodCalibrated>(reg->plugin_for_kit(label))->templ(), old_template);

    auto released = reg->reload_bundled_kits();
    EXPECT_EQ(std::dynamic_pointer_cast<const DodCalibrated>(reg->plugin_for_kit(label))->templ(), new_template);
    // The old module's interfaces come back in their original order, including the one the new
    // module has no counterpart for.
    EXPECT_EQ(released, (std::vector<KitInterfacePtr>{old_template, old_other}));
    EXPECT_EQ(reg->dod_source_ifaces(), (std::vector<KitInterfacePtr>{new_template}));

    // A rebuilt module without the template keeps the kits on the interfaces they run on.
    f.h.bundled = {new_template};
    f.h.reloaded = {fake("Pellow", "Omni")};
    // The first registry works on copies of the harness fields, so the new lists need a second
    // registry to take effect.
    auto reg2 = f.h.make();
    (void)reg2->register_bundled_dod();
    auto kept = reg2->reload_bundled_kits();
    EXPECT_TRUE(kept.empty());  // still in use
    EXPECT_EQ(std::dynamic_pointer_cast<const DodCalibrated>(reg2->plugin_for_kit(label))->templ(), new_template);
}

}  // namespace
}  // namespace tarkel::kits
