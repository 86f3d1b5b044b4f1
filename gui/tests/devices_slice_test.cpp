// The devices slice's Output and AEC Speaker lists: each fill over the fake backend's tables, the
// choice handed to the file player and the live monitor (the fake backend records the device each
// output stream opens on), the stored `output_device`, the format warning glyph and the AEC
// Speaker pair's visibility.
#include "audio/audio_player.h"
#include "audio/live_monitor.h"
#include "audio/tests/fake_backend.h"
#include "gui/model/device_discovery.h"
#include "gui/model/gui_constants.h"
#include "gui/model/window_constants.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/tarkel_config.h"

#include <gtest/gtest.h>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::Os;
using audio::testing::CapturedConsole;
using audio::testing::FakeDeviceTable;
using testing::MainWindowProbe;
using testing::TestSeams;

// An ALSA machine whose outputs carry these names in this order (each its own device index), with
// a capture-only microphone first so that no output's index equals its row.
FakeDeviceTable outputs(const std::vector<std::string>& names, int default_output = -1) {
    // Devices are numbered in the order they are added. The microphone takes 0, so the first name
    // is device 1 at list row 0, the second device 2 at row 1. `default_output` is such a device
    // index, not a row: 3 means the third name. The default of -1 leaves the system without a
    // default output.
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 0, default_output);
    table.add_device("USB Mic (hw:1,0)", alsa, 2, 0);
    for (const std::string& name : names) table.add_device(name, alsa, 0, 2);
    return table;
}

// A test sets the fake backend's table and refusals in seams_ first and then calls open(), whose
// window reads them while it is built. rescan() later swaps the table under the same window, which
// keeps its player, its settings and what it remembers of the earlier fill.
class DevicesSliceTest : public ::testing::Test {
protected:
    DevicesSliceTest() { views::testing::test_application(); }
    // The kit filter belongs to the process, not to the window, so it is left at false for
    // whichever test runs next.
    ~DevicesSliceTest() override { kits::set_stable_only(false); }

    // The window over the seams as they are now: its construction fills the lists once.
    void open(Os os = Os::Linux) {
        // Set before the window is built, because the first fill already works by these rules.
        seams_.platform_rules = audio::rules_for(os);
        // On a second open() the new window is complete before the assignment destroys the old
        // one, so both exist for a moment over the same seams.
        window_ = std::make_unique<MainWindow>(seams_.deps());
        // Installed only after construction, so statuses_ never holds a message from the first
        // fill.
        ctx().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
    }
    MainWindowProbe probe() { return MainWindowProbe(*window_); }
    DevicesSlice& devices() { return probe().devices(); }
    WindowContext& ctx() { return probe().ctx(); }
    QComboBox& output() { return *ctx().ui.device_combo; }
    QComboBox& aec() { return *ctx().ui.aec_device_combo; }
    QLabel& glyph() { return *ctx().ui.device_warn; }
    // Gives an empty string when nothing has been stored.
    std::string saved() { return ctx().settings.value("output_device").toString().toStdString(); }
    std::vector<std::string> texts(const QComboBox& combo) {
        std::vector<std::string> out;
        for (int i = 0; i < combo.count(); ++i) out.push_back(combo.itemText(i).toStdString());
        return out;
    }
    // The devices the output streams opened since `from` (an earlier stream count) opened on.
    std::vector<std::optional<int>> opened_since(std::size_t from) {
        // Keeps the order of opening and any repeats, so a device opened twice appears twice. An
        // entry without a value is an output stream opened with no device named.
        std::vector<std::optional<int>> out;
        for (std::size_t i = from; i < seams_.backend->streams.size(); ++i)
            if (!seams_.backend->streams[i]->is_input) out.push_back(seams_.backend->streams[i]->output.device);
        return out;
    }
    // Refills from `table`, as a rescan does after the library starts afresh.
    void rescan(FakeDeviceTable table) {
        // The table has to be swapped first, since the fill queries the backend at once.
        seams_.backend->table = std::move(table);
        devices()._populate_devices();
    }

    // Declared before window_ so that it is destroyed after it: the window is built from these
    // dependencies.
    TestSeams seams_;
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> statuses_;
};

// ---- the Output list ----

TEST_F(DevicesSliceTest, TheFillListsTheRowsWithTheirDataAndAppliesTheChoiceOnce) {
    // The devices are HDMI 1, Speakers 2 and Velmora 3. The default is 3 and the saved name
    // belongs to 2, so the two rules for choosing a row give different answers.
    seams_.backend->table = outputs({"HDMI 0 (hw:0,3)", "Speakers (hw:0,0)", "Velmora Raw Speaker (hw:2,0)"}, 3);
    // Written before open() because the first fill reads it. The temporary QSettings saves to the
    // file when it is destroyed at the end of the statement.
    QSettings(QString::fromStdString(seams_.settings_path.string()), QSettings::IniFormat)
        .setValue("output_device", "Speakers (hw:0,0)");
    open();

    EXPECT_EQ(texts(output()), (std::vector<std::string>{"HDMI 0 (hw:0,3) · 48 kHz", "Speakers (hw:0,0) · 48 kHz",
                                                         "Velmora Raw Speaker (hw:2,0) · 48 kHz"}));
    for (int row = 0; row < output().count(); ++row) {
        // The microphone holds index 0, so each output's device index is one more than its row.
        EXPECT_EQ(output().itemData(row, Qt::UserRole).toInt(), row + 1);
        EXPECT_EQ(output().itemData(row, OUTPUT_NAME_ROLE).toString().toStdString() + " · 48 kHz",
                  output().itemText(row).toStdString());
    }
    EXPECT_EQ(output().currentIndex(), 1) << "the saved device over the default";
    EXPECT_EQ(ctx().player->device(), 2);
    EXPECT_EQ(opened_since(0), (std::vector<std::optional<int>>{2})) << "one application at construction";

    // A refill whose saved row lies elsewhere: the selection made during it reaches no handler
    // through the list's signal, and the one call after it opens the player once.
    QSignalSpy changes(&output(), &QComboBox::currentIndexChanged);
    const std::size_t before = seams_.backend->streams.size();
    // Speakers is device 2 at row 1 while the default is device 1 at row 0. A combo box makes the
    // first row added to an empty list current, so the selection moves during the fill, and an
    // unblocked signal would show up in the spy.
    rescan(outputs({"Velmora Raw Speaker (hw:2,0)", "Speakers (hw:0,0)"}, 1));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(output().currentText().toStdString(), "Speakers (hw:0,0) · 48 kHz");
    // The player is opened again even though the index is still 2, because after a rescan the same
    // number may mean another device.
    EXPECT_EQ(opened_since(before), (std::vector<std::optional<int>>{2}));

    // The saved device gone: the default row is current and its name replaces the saved one.
    rescan(outputs({"HDMI 0 (hw:0,3)", "Velmora Raw Speaker (hw:2,0)"}, 2));
    EXPECT_EQ(output().currentText().toStdString(), "Velmora Raw Speaker (hw:2,0) · 48 kHz");
    EXPECT_EQ(saved(), "Velmora Raw Speaker (hw:2,0)");
    // The same number as before, but in this table device 2 is the Velmora speaker and no longer
    // Speakers.
    EXPECT_EQ(ctx().player->device(), 2);
}

TEST_F(DevicesSliceTest, AFailedQueryEmptiesTheListAndChangesNothingElse) {
    seams_.backend->table = outputs({"Speakers", "Velmora Raw Speaker"});
    open();
    const std::vector<std::string> aec_rows = texts(aec());
    // Same as Output plus the two devices; without rows here the later comparison would prove
    // nothing.
    ASSERT_EQ(aec_rows.size(), 3u);
    const std::size_t before = seams_.backend->streams.size();

    // Set after open(), so the lists are already filled and a selection exists that the failure
    // could damage.
    seams_.backend->fail_queries = true;
    devices()._populate_devices();
    EXPECT_EQ(output().count(), 0);
    EXPECT_EQ(statuses_, (std::vector<std::string>{"Couldn't list the audio devices: Error querying host APIs: "
                                                   "PortAudio not initialized [PaErrorCode -10000]"}));
    EXPECT_EQ(texts(aec()), aec_rows) << "the AEC Speaker list keeps its rows";
    EXPECT_EQ(ctx().player->device(), 1) << "the player keeps its device";
    // Stored by the first fill, which had neither a saved name nor a default output and so took
    // the first row.
    EXPECT_EQ(saved(), "Speakers");
    EXPECT_EQ(opened_since(before).size(), 0u);
    // The fill blocks the list's signals while it works. If the failing path left them blocked,
    // later picks by the user would reach no handler.
    EXPECT_FALSE(output().signalsBlocked());
}

TEST_F(DevicesSliceTest, NoOutputDeviceLeavesAnEmptyListAndSameAsOutputAlone) {
    seams_.backend->table = outputs({"Speakers"});
    // Device 1 is refused so that the glyph is showing before the rescan; otherwise finding it
    // hidden afterwards would say nothing.
    seams_.backend->refused_output_devices = {1};
    open();
    ASSERT_FALSE(glyph().isHidden());

    // The table still holds the microphone, so the query succeeds and merely finds no output. That
    // is why no status is written, unlike after a failed query.
    rescan(outputs({}));
    EXPECT_EQ(output().count(), 0);
    EXPECT_TRUE(glyph().isHidden());
    EXPECT_EQ(saved(), "Speakers") << "nothing chosen, nothing stored";
    EXPECT_EQ(ctx().player->device(), 1);
    EXPECT_EQ(texts(aec()), (std::vector<std::string>{"Same as Output"}));
    EXPECT_EQ(aec().currentIndex(), 0);
    EXPECT_TRUE(statuses_.empty());
}

// ---- the Output choice and its format warning ----

TEST_F(DevicesSliceTest, TheGlyphShowsForARefusedDeviceAndGoesWithItsTooltip) {
    seams_.backend->table = outputs({"Speakers", "HDMI", "Gone"});
    // These are device indices: 2 is HDMI, at row 1.
    seams_.backend->refused_output_devices = {2};
    open();
    EXPECT_TRUE(glyph().isHidden());
    EXPECT_TRUE(glyph().toolTip().isEmpty());

    // Captures standard error from here on, to be compared after both the refused device and the
    // failed check.
    CapturedConsole err;
    output().setCurrentIndex(1);  // HDMI, device 2: refused
    EXPECT_FALSE(glyph().isHidden());
    EXPECT_EQ(glyph().toolTip(), DevicesSlice::output_format_warning(Os::Linux));
    EXPECT_EQ(saved(), "HDMI");

    output().setCurrentIndex(0);
    EXPECT_TRUE(glyph().isHidden());
    EXPECT_TRUE(glyph().toolTip().isEmpty()) << "cleared after a refused device";

    // "Gone" is device 3 and not in the refused set, so the glyph can only come from the check
    // itself failing.
    seams_.backend->fail_output_check = true;  // a check that fails counts as refused
    output().setCurrentIndex(2);
    EXPECT_FALSE(glyph().isHidden());
    EXPECT_EQ(err.text(), "") << "a refused device writes nothing";
    EXPECT_TRUE(statuses_.empty());

    // The glyph as it paints: the standard warning sign, a filled yellow triangle, as beside the
    // Input list.
    glyph().resize(glyph().sizeHint());
    const QImage picture = views::testing::grab_png(glyph(), "device_warn");
    // Counts yellow pixels: a colour such as (255, 200, 0) passes, white fails on its blue part
    // and black on its red. An empty label or plain dark text would stay under the limit.
    EXPECT_GT(views::testing::count_pixels(picture,
                                           [](QColor c) { return c.red() > 180 && c.green() > 140 && c.blue() < 110; }),
              30);
}

// Two header lines, then three steps for the system's own sound settings.
TEST_F(DevicesSliceTest, TheTooltipFollowsTheRulesSystem) {
    const std::string header = "This output device isn't configured for 48 kHz.\nTo fix this issue:\n";
    const std::map<Os, std::string> tips = {
        {Os::Windows, header + "  1. Right-click the speaker icon in the taskbar → “Sound settings”.\n"
                               "  2. Click the device under “Output” → “Properties”.\n"
                               "  3. Under “Format”, choose a 48000 Hz option (e.g. “24 bit, 48000 Hz”)."},
        {Os::macOS, header + "  1. Open Audio MIDI Setup (Applications → Utilities).\n"
                             "  2. Select this device in the sidebar.\n"
                             "  3. Set “Format” to 48000 Hz."},
        {Os::Linux, header +
                        "  1. Open your sound settings (e.g. pavucontrol, or GNOME/KDE Sound).\n"
                        "  2. Select this device's output profile.\n"
                        "  3. Choose a 48000 Hz sample rate, or set default-sample-rate = 48000 in your PipeWire / "
                        "PulseAudio configuration."},
    };
    // Each system gets a window of its own, since the rules are handed over when it is built.
    for (const Os os : {Os::Windows, Os::macOS, Os::Linux}) {
        SCOPED_TRACE(static_cast<int>(os));
        FakeDeviceTable table;
        // The host API carries the name that the system's rules prefer for outputs. There is no
        // microphone in this table, so Speakers is device 0, which is both the default and the
        // refused one.
        const int api = table.add_host_api(std::string(audio::rules_for(os).preferred_output_hostapi), -1, 0);
        table.add_device("Speakers", api, 0, 2);
        seams_.backend->table = table;
        seams_.backend->refused_output_devices = {0};
        open(os);
        EXPECT_FALSE(glyph().isHidden());
        EXPECT_EQ(glyph().toolTip().toStdString(), tips.at(os));
    }
}

TEST_F(DevicesSliceTest, ARowWithoutABareNameStoresItsTextAndMinusOneOnlyHidesTheGlyph) {
    seams_.backend->table = outputs({"Speakers", "HDMI"});
    seams_.backend->refused_output_devices = {2};
    open();
    // Removes the bare name from the HDMI row, so the handler has to fall back on the row's text,
    // rate included.
    output().setItemData(1, QVariant(), OUTPUT_NAME_ROLE);
    output().setCurrentIndex(1);
    EXPECT_EQ(saved(), "HDMI · 48 kHz");
    ASSERT_FALSE(glyph().isHidden());

    const std::size_t before = seams_.backend->streams.size();
    // -1 is the index a combo box reports when no row is current. The handler is called directly,
    // so the list's own selection stays as it was.
    devices()._on_device_changed(-1);
    EXPECT_TRUE(glyph().isHidden());
    EXPECT_EQ(saved(), "HDMI · 48 kHz");
    EXPECT_EQ(ctx().player->device(), 2);
    EXPECT_EQ(opened_since(before).size(), 0u);
}

TEST_F(DevicesSliceTest, ARenumberingRescanHandsTheNewIndexToPlayerAndMonitor) {
    seams_.backend->table = outputs({"Speakers", "HDMI"});
    open();
    output().setCurrentIndex(1);  // HDMI, device 2
    // The monitor needs an open stream of its own, or the change of device would leave it nothing
    // to reopen.
    testing::SliceAccess::live_monitor(probe().panes()).set_active(true);
    const std::size_t before = seams_.backend->streams.size();

    FakeDeviceTable renumbered = outputs({"USB Headset", "Speakers", "HDMI"});
    // HDMI moves from device 2 to 3 because a headset is now listed first. The choice is found
    // again by name; keeping the number 2 would have switched to Speakers.
    rescan(renumbered);
    EXPECT_EQ(output().currentText().toStdString(), "HDMI · 48 kHz");
    EXPECT_EQ(ctx().player->device(), 3);
    EXPECT_EQ(opened_since(before), (std::vector<std::optional<int>>{3, 3})) << "the player, then the monitor";
    testing::SliceAccess::live_monitor(probe().panes()).close();
}

TEST_F(DevicesSliceTest, PlayersThatFailToOpenReportItThemselvesAndTheChoiceIsStored) {
    seams_.backend->table = outputs({"Speakers", "HDMI"});
    open();
    testing::SliceAccess::live_monitor(probe().panes()).set_active(true);
    // Set only after the window and the monitor have opened their streams, so just the attempts
    // made for the new choice fail.
    seams_.backend->refuse_output = true;
    // Two captures, because the player reports on standard output and the monitor on standard
    // error.
    CapturedConsole out(CapturedConsole::Which::out);
    CapturedConsole err;
    output().setCurrentIndex(1);
    // The choice is stored although neither stream could be opened on it.
    EXPECT_EQ(saved(), "HDMI");
    EXPECT_EQ(
        out.text(),
        "[AudioPlayer] Failed to open stream: Error opening OutputStream: Device unavailable [PaErrorCode -9985]\n");
    EXPECT_EQ(
        err.text(),
        "[LiveMonitor] Failed to open stream: Error opening OutputStream: Device unavailable [PaErrorCode -9985]\n");
    EXPECT_TRUE(statuses_.empty());
    testing::SliceAccess::live_monitor(probe().panes()).close();
}

// ---- the AEC Speaker list ----

TEST_F(DevicesSliceTest, TheAecSpeakerFollowsNewKitSpeakersThenThePickThenAnyKitSpeaker) {
    // Each step refills from these outputs and expects the current row (its text, "Same as
    // Output" for row 0); a pick then chooses a row by its text as the user does.
    struct Step {
        std::vector<std::string> outputs;
        std::string current;
        // Without a value the step leaves the selection alone, so the next fill starts from what
        // this one chose.
        std::optional<std::string> pick = std::nullopt;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string same = "Same as Output";
    const std::vector<Case> cases{
        {"one kit speaker at start-up", {{{"Speakers", "Velmora Raw Speaker", "HDMI"}, "Velmora Raw Speaker"}}},
        {"two at start-up: the later", {{{"Velmora Raw A", "Speakers", "velmora raw B"}, "velmora raw B"}}},
        {"none: Same as Output", {{{"Speakers", "HDMI"}, same}}},
        {"a pick kept across a renumbering fill, then gone: the first kit speaker",
         {{{"Velmora Raw A", "Velmora Raw B", "Speakers", "HDMI"}, "Velmora Raw B", "HDMI"},
          {{"USB Headset", "Velmora Raw A", "Velmora Raw B", "Speakers", "HDMI"}, "HDMI"},
          {{"Speakers", "Velmora Raw A", "Velmora Raw B"}, "Velmora Raw A"}}},
        {"a pick gone without a kit speaker: Same as Output",
         {{{"Speakers", "HDMI"}, same, "HDMI"}, {{"Speakers"}, same}}},
        {"Same as Output kept, then a kit speaker plugged is taken",
         {{{"Velmora Raw A", "Speakers"}, "Velmora Raw A", same},
          {{"Velmora Raw A", "Speakers"}, same},
          {{"Velmora Raw A", "Velmora Raw B", "Speakers"}, "Velmora Raw B"}}},
        {"a kit speaker absent at one fill is new again at the next",
         {{{"Velmora Raw A", "Speakers"}, "Velmora Raw A", "Speakers"},
          {{"Speakers"}, "Speakers"},
          {{"Velmora Raw A", "Speakers"}, "Velmora Raw A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seams_.backend->table = outputs(c.steps.front().outputs);
        // A new window remembers no earlier fill, so each kit speaker in the first step counts as
        // new.
        open();
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE("step " + std::to_string(s));
            // Step 0 was already filled by the construction in open(); filling again would make
            // its kit speakers known ones.
            if (s > 0) rescan(outputs(step.outputs));
            // Device rows carry the rate after the name, while the Same as Output row has none.
            const std::string suffix = step.current == same ? "" : " · 48 kHz";
            EXPECT_EQ(aec().currentText().toStdString(), step.current + suffix);
            // The slice keeps the bare name without the rate, and an empty one stands for Same as
            // Output.
            EXPECT_EQ(devices().aec_output_name(), step.current == same ? "" : step.current);
            if (step.pick)
                aec().setCurrentIndex(
                    aec().findText(QString::fromStdString(*step.pick + (*step.pick == same ? "" : " · 48 kHz"))));
        }
    }
}

TEST_F(DevicesSliceTest, TheAecRowsCopyTheOutputRowsAndAPickOfADuplicateNameComesBackAtTheFirst) {
    seams_.backend->table = outputs({"Speakers", "HDMI", "HDMI"});
    open();
    ASSERT_EQ(aec().count(), 4);
    EXPECT_EQ(aec().itemData(0, Qt::UserRole), QVariant());
    EXPECT_EQ(aec().itemData(0, OUTPUT_NAME_ROLE), QVariant());
    // Row 0 is Same as Output, so each device row sits one below its counterpart in the Output
    // list.
    for (int row = 1; row < aec().count(); ++row) {
        EXPECT_EQ(aec().itemText(row), output().itemText(row - 1));
        EXPECT_EQ(aec().itemData(row, Qt::UserRole), output().itemData(row - 1, Qt::UserRole));
        EXPECT_EQ(aec().itemData(row, OUTPUT_NAME_ROLE), output().itemData(row - 1, OUTPUT_NAME_ROLE));
    }
    // Row 3 is the second HDMI, device 3. The refill looks the pick up by name and stops at the
    // first match, so it comes back at row 2 as device 2.
    aec().setCurrentIndex(3);
    EXPECT_EQ(devices()._aec_output_device(), 3);
    devices()._populate_devices();
    EXPECT_EQ(aec().currentIndex(), 2);
    EXPECT_EQ(devices()._aec_output_device(), 2);
}

TEST_F(DevicesSliceTest, SameAsOutputFollowsTheOutputChoiceWithoutAFill) {
    seams_.backend->table = outputs({"Speakers", "HDMI"});
    open();
    ASSERT_EQ(aec().currentIndex(), 0);
    // Row 0 has no device of its own, so the index is that of the Output list's current row, here
    // Speakers.
    EXPECT_EQ(devices()._aec_output_device(), 1);
    QSignalSpy fills(&aec(), &QComboBox::currentIndexChanged);
    output().setCurrentIndex(1);
    EXPECT_EQ(devices()._aec_output_device(), 2);
    EXPECT_EQ(aec().count(), 3);
    // Resolved when asked for: the new Output choice alone changes the answer, and the AEC Speaker
    // list is neither refilled nor reselected.
    EXPECT_EQ(fills.count(), 0);
    aec().setCurrentIndex(1);
    // Row 1 is Speakers, device 1, while the Output list stays on HDMI, device 2, so the two
    // choices are now independent.
    EXPECT_EQ(devices()._aec_output_device(), 1) << "a row of its own";
}

TEST_F(DevicesSliceTest, SameAsOutputIsTranslatedAndFollowsTheLanguage) {
    seams_.backend->table = outputs({"Speakers"});
    open();
    views::testing::MarkingTranslator translator("MainWindow");
    QCoreApplication::installTranslator(&translator);
    // Qt announces a new translator to windows through language change events, so the event loop
    // has to run before the text can follow.
    views::testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_EQ(aec().itemText(0), views::testing::MarkingTranslator::mark("Same as Output"));
    QCoreApplication::removeTranslator(&translator);
    views::testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_EQ(aec().itemText(0).toStdString(), "Same as Output");
}

TEST_F(DevicesSliceTest, TheAecPairShowsWhileSomeWidgetSelectsAnEchoCancellingKit) {
    kits::set_stable_only(false);  // the bundled "Speakerphone AEC" is a development kit
    open();
    QLabel& label = *ctx().ui.aec_output_label;
    // Checks on each call that the label and the list agree, then reports on the pair. isHidden()
    // reads the widget's own flag and so works in a window that open() never shows.
    auto shown = [&] {
        EXPECT_EQ(label.isHidden(), aec().isHidden());
        return !aec().isHidden();
    };
    EXPECT_FALSE(shown()) << "no file widget";
    devices()._refresh_aec_output_visible();
    EXPECT_FALSE(shown());

    // The first label is the kit the block starts on and the rest are only offered, so the order
    // within each list decides what the test proves.
    auto block = [&](const char* key, QStringList labels) -> FileWidget& {
        return probe().register_widget(std::make_unique<FileWidget>(key, key, labels, std::nullopt, false));
    };
    block("/x/a.wav", {"External", "Speakerphone AEC"});
    block("/x/b.wav", {"Tarkel Quad"});
    block("/x/c.wav", {""});
    // The visibility is asked for by hand after each change of blocks or kit, so the result
    // belongs to the blocks as they stand now.
    devices()._refresh_aec_output_visible();
    EXPECT_FALSE(shown()) << "External, a kit without loopback and no kit; an offered loopback kit counts for nothing";

    // The same two kits as the first block but in the other order, so here the echo cancelling kit
    // is selected, and this one block is enough to show the pair.
    FileWidget& aec_block = block("/x/d.wav", {"Speakerphone AEC", "External"});
    devices()._refresh_aec_output_visible();
    EXPECT_TRUE(shown());
    EXPECT_EQ(label.text().toStdString(), "AEC Speaker:");

    // The block still offers the echo cancelling kit but no longer selects it, so the pair has to
    // disappear again.
    aec_block.set_selected_hardware("External");
    devices()._refresh_aec_output_visible();
    EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace tarkel::gui
