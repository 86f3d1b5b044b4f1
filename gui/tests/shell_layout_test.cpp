#include "audio/tests/fake_backend.h"
#include "foundation/i18n.h"
#include "gui/devices_slice.h"
#include "gui/drop_targets.h"
#include "gui/model/shipped_assets.h"
#include "gui/tests/main_window_probe.h"
#include "kits/benchmarks.h"
#include "kits/kit_registry.h"
#include "updater/updater.h"
#include "views/cascading_combo_box.h"
#include "views/status_hint.h"

#include <gtest/gtest.h>
#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QShortcut>
#include <QtGui/QStatusTipEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using testing::TestSeams;
using views::testing::count_pixels;
using views::testing::grab_png;
using views::testing::pump_until;

// Does nothing but keep the language codes in call order, so a test can compare the whole sequence
// and would also notice an extra call.
class RecordingUpdater final : public updater::Updater {
public:
    void configure(std::string, std::string, std::function<bool()>, std::function<void()>, std::string) override {}
    void init() override {}
    void cleanup() override {}
    void set_lang(std::string lang) override { langs.push_back(std::move(lang)); }
    void check_update_with_ui() override {}
    std::vector<std::string> langs;
};

// The main window's shell over every slice, on a bare window, so a test picks the release channel
// before the layout is built.
struct Shell {
    explicit Shell(TestSeams& seams, bool development = false) : ctx(host, seams.deps()) {
        // The body runs after the slices below are constructed but before any layout exists, which
        // is why the channel can still be chosen here.
        ctx._is_dev_channel = development;
        shell._build_ui();
        plugins._autoload_plugins();  // as the window starts: the menus that list kits fill once they are in
    }
    // Members are constructed from top to bottom and destroyed in reverse. Each slice takes
    // references to those above it, so the order of these declarations is the order of dependency:
    // moving one up would hand out a reference to an object that does not exist yet.
    QMainWindow host;
    WindowContext ctx;
    PanesSlice panes{ctx};
    FilesSlice files{ctx, panes};
    RenderSlice render{ctx, panes, files};
    PlaybackSlice playback{ctx, panes, files, render};
    DevicesSlice devices{ctx, panes, files};
    PluginsSlice plugins{ctx, panes, files, render, playback, devices};
    RecorderSlice recorder{ctx, panes, files, render, playback, devices, plugins};
    LaunchersSlice launchers{ctx, panes, files, render, devices, plugins, recorder};
    ShellSlice shell{ctx, panes, files, render, playback, devices, recorder, plugins, launchers};
};

// The row's widgets in layout order, with 16 for a 16 px gap and 0 for the stretch.
std::vector<std::string> row_items(ShellSlice& shell, const WindowUi& ui) {
    std::vector<std::string> items;
    QLayout* row = shell.toolbar_host()->layout();
    // Built on each call, because the pointers are known only once the layout is. An entry may be
    // null, as the platform label and picker are without benchmark tables; it then matches
    // nothing, since the loop below compares it with non-null widgets only.
    const std::vector<std::pair<QObject*, std::string>> names = {
        {ui.add_recorder_btn, "Live Recording"},
        {ui.spec_btn, "Spectrogram"},
        {shell.chipset_label(), "platform label"},
        {ui.chipset_combo, "platforms"},
        {shell.input_label(), "Input:"},
        {ui.input_status_label, "input status"},
        {ui.input_fallback_label, "fallback glyph"},
        {ui.input_device_combo, "inputs"},
        {shell.output_label(), "Output:"},
        {ui.device_combo, "outputs"},
        {ui.device_warn, "warning"},
        {ui.aec_output_label, "AEC Speaker:"},
        {ui.aec_device_combo, "AEC speakers"},
    };
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        if (QWidget* widget = item->widget()) {
            // A widget that is not in the table stays in the list as "?", so an unexpected
            // addition to the row fails the comparison instead of going unnoticed.
            std::string name = "?";
            for (const auto& [object, label] : names)
                if (object == widget) name = label;
            items.push_back(name);
        } else if (item->spacerItem()) {
            // Only a hint of exactly 16 px counts as a gap. Any other spacer reads as "stretch",
            // so a gap changed to 12 px would show up as a second stretch in the result.
            items.push_back(item->spacerItem()->sizeHint().width() == 16 ? "16 px" : "stretch");
        }
    }
    return items;
}

// No platforms are set in the seams, so the platform label and picker are not created at all:
// their pointers stay null and the row has 14 items, with the first gap directly before the
// stretch.
TEST(ShellLayout, TheRowTheFileAreaAndTheStatusBarWithoutBenchmarkTables) {
    views::testing::test_application();
    TestSeams seams;
    MainWindow window(seams.deps());
    ShellSlice& shell = window.shell();
    WindowUi& ui = window.context().ui;
    EXPECT_EQ(row_items(shell, ui),
              (std::vector<std::string>{"Live Recording", "Spectrogram", "16 px", "stretch", "Input:", "input status",
                                        "fallback glyph", "inputs", "16 px", "Output:", "warning", "outputs",
                                        "AEC Speaker:", "AEC speakers"}));
    EXPECT_EQ(ui.chipset_combo, nullptr);
    EXPECT_EQ(shell.chipset_label(), nullptr);
    // The test does not show the window, and isVisible() is false for every child of an unshown
    // window, so the widgets' own hidden flag is read instead.
    for (QWidget* hidden : {static_cast<QWidget*>(ui.input_fallback_label), static_cast<QWidget*>(ui.device_warn),
                            static_cast<QWidget*>(ui.aec_output_label), static_cast<QWidget*>(ui.aec_device_combo)})
        EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(ui.input_fallback_label->pixmap().isNull());
    // The size is taken after division by the pixmap's pixel ratio, so a 32 x 32 image at ratio 2
    // also counts as 16 x 16 and the check holds on high-density screens.
    EXPECT_EQ(ui.input_fallback_label->pixmap().deviceIndependentSize().toSize(), QSize(16, 16));
    // Both glyphs are the same warning sign.
    EXPECT_EQ(ui.device_warn->pixmap().toImage(), ui.input_fallback_label->pixmap().toImage());
    EXPECT_EQ(ui.input_device_combo->minimumWidth(), 200);
    EXPECT_EQ(ui.device_combo->minimumWidth(), 220);
    EXPECT_EQ(ui.aec_device_combo->minimumWidth(), 180);
    for (QComboBox* combo : {ui.input_device_combo, ui.device_combo, ui.aec_device_combo})
        EXPECT_EQ(combo->maximumWidth(), 360);

    // The toolbar cannot be moved, floated or hidden, and the window's pop-up does not list it.
    QToolBar* row = shell.toolbar_row();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->objectName(), "toolbar_row");
    EXPECT_FALSE(row->isMovable());
    EXPECT_FALSE(row->isFloatable());
    EXPECT_EQ(row->allowedAreas(), Qt::TopToolBarArea);
    EXPECT_EQ(window.toolBarArea(row), Qt::TopToolBarArea);
    EXPECT_EQ(row->contextMenuPolicy(), Qt::PreventContextMenu);
    EXPECT_FALSE(row->toggleViewAction()->isVisible());
    // createPopupMenu() hands its menu to the caller, so the pointer must free it. It returns null
    // when there is nothing to list, which is as good a result here as a menu without the
    // toolbar's entry.
    std::unique_ptr<QMenu> popup(window.createPopupMenu());
    if (popup) {
        for (QAction* action : popup->actions()) EXPECT_FALSE(action->isVisible() && action == row->toggleViewAction());
    }

    // The file area on the drop hint, the list in a frameless scroll area without horizontal bar.
    ASSERT_NE(ui.files_stack_host, nullptr);
    EXPECT_EQ(ui.files_stack_host->currentIndex(), 0);
    EXPECT_EQ(ui.files_stack_host->widget(0), shell.empty_hint());
    EXPECT_EQ(ui.files_stack_host->widget(1), shell.files_scroll());
    EXPECT_EQ(shell.files_scroll()->widget(), ui.files_host);
    EXPECT_NE(qobject_cast<ScrollContent*>(ui.files_host), nullptr);
    EXPECT_TRUE(shell.files_scroll()->widgetResizable());
    EXPECT_EQ(shell.files_scroll()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(shell.files_scroll()->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(window.centralWidget()->layout()->contentsMargins(), QMargins(6, 6, 0, 6));
    EXPECT_EQ(shell.empty_hint()->_empty_label()->text(), "Drag a .wav or .flac file here\nor click Load Recording");
    EXPECT_FALSE(window.acceptDrops());

    EXPECT_EQ(ui.right_status->text(), "Drag .wav or .flac onto the window to load");
    EXPECT_EQ(ui.right_status->styleSheet(), "color: #555; padding: 0 8px;");
    EXPECT_EQ(ui.add_recorder_btn->text(), "Live Recording");
    EXPECT_FALSE(ui.add_recorder_btn->isEnabled()) << "no input device yet";
}

// The pick is made with 1 - row.current, so it is a real change each time; setting the index a
// combo box already has emits no change signal and would store nothing. With "m33" stored the
// picker starts at 1, moves to 0 and "rt" is stored; the other two cases start at 0, move to 1 and
// store "m33".
TEST(ShellLayout, ThePlatformSelectorShowsTheStoredPlatformAndStoresOnlyAUsersPick) {
    views::testing::test_application();
    struct Case {
        const char* name;
        // Empty means that the key is not written at all, which is a different start from a key
        // that holds an unknown platform.
        std::optional<QString> stored;
        int current;
    };
    for (const Case& row : {Case{"nothing stored", std::nullopt, 0}, Case{"the second stored", "m33", 1},
                            Case{"an unknown platform stored", "gone", 0}}) {
        SCOPED_TRACE(row.name);
        TestSeams seams;
        seams.benchmarks = testing::two_benchmark_platforms(seams.dir.path());
        // The settings object is a temporary: its destructor writes the value out at the end of
        // the statement, before the window below reads the same file.
        if (row.stored)
            QSettings(QString::fromStdString(seams.settings_path.string()), QSettings::IniFormat)
                .setValue("chipset", *row.stored);
        MainWindow window(seams.deps());
        WindowUi& ui = window.context().ui;
        ASSERT_NE(ui.chipset_combo, nullptr);
        // With platforms the row begins with the two buttons at 0 and 1 and a gap at 2, so the
        // label is at 3 and the second gap at 5, with one place between them for the picker. at()
        // throws on a row that is too short instead of reading past its end.
        EXPECT_EQ(row_items(window.shell(), ui).at(3), "platform label");
        EXPECT_EQ(row_items(window.shell(), ui).at(5), "16 px");
        EXPECT_EQ(window.shell().chipset_label()->text(), "Benchmark Platform:");
        EXPECT_EQ(ui.chipset_combo->count(), 2);
        EXPECT_EQ(ui.chipset_combo->itemText(0), "Arm Cortex M7 (RT1062)");
        EXPECT_EQ(ui.chipset_combo->itemData(1).toString(), "m33");
        EXPECT_EQ(ui.chipset_combo->currentIndex(), row.current);
        // For the unknown platform this shows that the fallback to index 0 is display only: "gone"
        // is still in the settings after start-up. A key that was never written reads back as an
        // empty string.
        EXPECT_EQ(window.context().settings.value("chipset").toString(), row.stored.value_or(QString()))
            << "start-up writes nothing";
        ui.chipset_combo->setCurrentIndex(1 - row.current);
        EXPECT_EQ(window.context().settings.value("chipset").toString(), row.current ? "rt" : "m33");
    }
}

// Each picker starts at index 0 and gets one wheel notch downwards, so index 1 afterwards means
// that it took the wheel and 0 that it did not.
TEST(ShellLayout, TheWheelMovesOnlyTheOutputAndAecSpeakerPickers) {
    views::testing::test_application();
    TestSeams seams;
    seams.benchmarks = testing::two_benchmark_platforms(seams.dir.path());
    MainWindow window(seams.deps());
    WindowUi& ui = window.context().ui;
    struct Case {
        const char* name;
        QComboBox* combo;
        bool moves;
    };
    for (const Case& row : {Case{"Input", ui.input_device_combo, false}, Case{"platform", ui.chipset_combo, false},
                            Case{"Output", ui.device_combo, true}, Case{"AEC Speaker", ui.aec_device_combo, true}}) {
        SCOPED_TRACE(row.name);
        // The wheel needs a second entry to move to; with a shorter list a picker that reacts to
        // the wheel would look the same as one that ignores it.
        if (row.combo->count() < 2) row.combo->addItems({"first", "second"});
        row.combo->setCurrentIndex(0);
        // An angle delta of -120 is one notch towards the user, which takes a combo box to its
        // next entry. sendEvent() delivers it before returning, so the index can be read right
        // after, without running the event loop.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(row.combo, &wheel);
        EXPECT_EQ(row.combo->currentIndex(), row.moves ? 1 : 0);
    }
}

// Asked for 1024 x 640 with every picker of the row shown and filled with long device names, the
// window keeps the row at its least width: no two of its widgets overlap, each lies inside the
// window, and a name that does not fit its picker is elided there with the full name as its tip.
TEST(ShellLayout, TheToolbarRowIsNeverLaidOutBelowItsLeastWidth) {
    views::testing::test_application();
    TestSeams seams;
    seams.benchmarks = testing::two_benchmark_platforms(seams.dir.path());
    MainWindow window(seams.deps());
    testing::MainWindowProbe probe(window);
    // Clears a maximized or full-screen state, in which resize() would not give the size asked
    // for.
    window.setWindowState(Qt::WindowNoState);
    window.resize(1024, 640);
    window.show();
    views::testing::pump_for(std::chrono::milliseconds(20));
    // The lists fill once the window shows, as after a hot-plug.
    auto& backend = dynamic_cast<audio::testing::FakeBackend&>(*probe.ctx().deps.audio_backend);
    backend.table = {};
    const int alsa = backend.table.add_host_api("ALSA", 0, 1);
    backend.table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2);
    backend.table.add_device("Velmora Raw Speaker with a very long product name: USB Audio (hw:2,0)", alsa, 12, 2);
    backend.refused_output_devices = {0};
    // The pickers were filled from the earlier device table, so after replacing it they must be
    // filled again, and before the entries are selected below.
    probe.devices()._populate_devices();
    // Selects the last entry; on an empty list the index would be -1, which just leaves the picker
    // without a selection.
    probe.ui().input_device_combo->setCurrentIndex(probe.ui().input_device_combo->count() - 1);
    // The label and picker for the AEC speaker start hidden, and hidden widgets take no room in a
    // layout, so they are shown by hand to bring the row to its full width.
    probe.ui().aec_output_label->show();
    probe.ui().aec_device_combo->show();
    probe.ui().aec_device_combo->setCurrentIndex(probe.ui().aec_device_combo->count() - 1);

    const QToolBar& row = *window.findChild<QToolBar*>("toolbar_row");
    // A toolbar wraps an added widget in an action; the first action leads back to the widget that
    // holds the row's layout.
    const QWidget& host = *row.widgetForAction(row.actions().at(0));
    const std::array<QComboBox*, 3> pickers{probe.ui().input_device_combo, probe.ui().device_combo,
                                            probe.ui().aec_device_combo};
    // Every visible control of the row lies inside the window and overlaps no other one.
    std::size_t placed_count = 0;
    // Returns one text for each widget outside the window and for each overlapping pair, so an
    // empty list means a sound row and a failure names the widgets. Each run also updates
    // placed_count, which is checked after the last one.
    const auto placement_faults = [&] {
        std::vector<std::string> faults;
        std::vector<std::pair<std::string, QRect>> placed;
        for (QWidget* child : host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible()) continue;
            // Child positions are relative to the host, so they are mapped to window coordinates
            // before being compared with the window's rectangle.
            const QRect in_window(child->mapTo(&window, QPoint(0, 0)), child->size());
            const std::string name = child->metaObject()->className();
            if (!window.rect().contains(in_window))
                faults.push_back(name + " at " + std::to_string(in_window.x()) + "+" +
                                 std::to_string(in_window.width()) + " in a window " + std::to_string(window.width()) +
                                 " wide");
            // Each widget is compared with those placed before it, which covers every pair once.
            // Neighbours that merely touch are no fault: a widget at x 0 with width 10 ends at
            // pixel 9, so one that starts at x 10 does not intersect it.
            for (const auto& [other, rect] : placed)
                if (rect.intersects(in_window)) faults.push_back(name + " overlaps " + other);
            placed.emplace_back(name, in_window);
        }
        placed_count = placed.size();
        return faults;
    };
    // The window grows to the row's new least width through the platform's own resize, the row is
    // laid out again and the pickers' tips follow at their next paint, a few event-loop turns later;
    // the test waits for all of it, so a loaded machine only makes it slower, and a row that never
    // settles fails below.
    views::testing::pump_until(
        [&] {
            return placement_faults().empty() && std::ranges::all_of(pickers, [](const QComboBox* combo) {
                       return combo->toolTip() == combo->currentText();
                   });
        },
        std::chrono::seconds(20));
    EXPECT_EQ(placement_faults(), std::vector<std::string>{});
    // A row without visible widgets would have no placement faults either, so the count shows that
    // there was something to check.
    EXPECT_GE(placed_count, 10u);
    for (const QComboBox* combo : pickers) {
        const QString full = combo->currentText();
        // A name whose text width plus 40 px fits the picker is taken as shown in full and its tip
        // is not checked. In a picker 360 px wide a name of 320 px is skipped and one of 321 px is
        // checked.
        if (combo->fontMetrics().horizontalAdvance(full) + 40 <= combo->width()) continue;
        EXPECT_EQ(combo->toolTip(), full) << "a name cut short is read in full in the tip";
    }
}

// Colours are judged by the share of the button's area they cover rather than pixel by pixel, so
// text, borders and font differences between platforms do not matter.
TEST(ShellLayout, TheSpectrogramButtonIsGreyThenGreenAndADisabledButtonGreysItsText) {
    views::testing::test_application();
    TestSeams seams;
    MainWindow window(seams.deps());
    window.setWindowState(Qt::WindowNoState);
    window.resize(1200, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    WindowUi& ui = window.context().ui;
    // Makes a test for one colour that allows a summed channel difference of 6: for #f5f5f5 a
    // pixel #f3f3f3 (2 + 2 + 2) still counts and #f2f2f2 (3 + 3 + 3) does not. The wanted colour
    // is captured by value, because the returned lambda outlives the parameter.
    auto near = [](QColor want) {
        return [want](QColor c) {
            return std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                       std::abs(c.blue() - want.blue()) <=
                   6;
        };
    };
    const QImage unchecked = grab_png(*ui.spec_btn, "toolbar_spectrogram_unchecked");
    // The area is taken once and used for both states, since checking the button is expected to
    // keep its size. For a button of 100 x 30 the main colour needs more than 1800 of 3000 pixels,
    // and the checked one may keep fewer than 60 grey pixels.
    const int area = unchecked.width() * unchecked.height();
    EXPECT_GT(count_pixels(unchecked, near(QColor("#f5f5f5"))), area * 6 / 10);
    ui.spec_btn->setChecked(true);
    const QImage checked = grab_png(*ui.spec_btn, "toolbar_spectrogram_checked");
    EXPECT_GT(count_pixels(checked, near(QColor("#2ea043"))), area * 6 / 10);
    EXPECT_LT(count_pixels(checked, near(QColor("#f5f5f5"))), area / 50) << "at most a few text pixels";

    // The text colour below belongs to the disabled state, so the test stops if the button is
    // enabled. Smoothed letters have few pixels in the pure text colour, hence the low bound of
    // 10.
    ASSERT_FALSE(ui.add_recorder_btn->isEnabled());
    EXPECT_GT(count_pixels(grab_png(*ui.add_recorder_btn, "toolbar_live_recording_disabled"), near(QColor("#8a8a8a"))),
              10);
}

// The steps build on each other: each key adds to the same list of statuses, whose size is checked
// after it, and quitting comes last because it closes the window.
TEST(ShellLayout, ShortcutsAndStandardKeysReachTheirEntries) {
    views::testing::test_application();
    TestSeams seams;
    MainWindow window(seams.deps());
    window.setWindowState(Qt::WindowNoState);
    window.show();
    window.activateWindow();
    // Shortcuts are matched against the active window, so keys sent before the platform has
    // activated it could go unanswered. The test stops here rather than fail later for that
    // reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    WindowContext& ctx = window.context();
    std::vector<QString> statuses;
    ctx.status_sink = [&](const QString& text) { statuses.push_back(text); };

    const QList<QShortcut*> shortcuts = window.findChildren<QShortcut*>();
    // Gives the first shortcut with exactly this key, or null, which is why each use is preceded
    // by an ASSERT_NE before its context is read.
    auto shortcut = [&](const QKeySequence& key) -> QShortcut* {
        for (QShortcut* s : shortcuts)
            if (s->key() == key) return s;
        return nullptr;
    };
    ASSERT_NE(shortcut(QKeySequence::Undo), nullptr);
    // An application shortcut fires whichever of the program's windows is active, a window
    // shortcut only while its own window is. The second window below tests the latter in practice.
    EXPECT_EQ(shortcut(QKeySequence::Undo)->context(), Qt::ApplicationShortcut);
    ASSERT_NE(shortcut(QKeySequence("Ctrl+Shift+S")), nullptr);
    EXPECT_EQ(shortcut(QKeySequence("Ctrl+Shift+S"))->context(), Qt::WindowShortcut);

    // Ctrl+Shift+S opens the settings file (here: says it has none) in the main window only.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Sent while the other window is active, so no status may arrive; the same key sent to the
    // main window afterwards shows that the shortcut itself works.
    QTest::keySequence(&other, QKeySequence("Ctrl+Shift+S"));
    EXPECT_TRUE(statuses.empty());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence("Ctrl+Shift+S"));
    // An assertion rather than an expectation, because back() on an empty vector is undefined.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses.back().startsWith("Settings file not found: ")) << statuses.back().toStdString();

    QTest::keySequence(&window, QKeySequence::HelpContents);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses.back(), QString::fromUtf8("User manual not found: Velmora Tarkel Interface.pdf in ") +
                                   QString::fromStdString((seams.dir / "program" / "assets" / "manuals").string()) +
                                   QString::fromUtf8(" — please reinstall the application."));

    // The answer has to be queued before the key is sent: the entry asks for files while the key
    // is being handled, and the recorded call is checked straight after.
    seams.dialogs->file_lists.push_back({"/x/a.wav", "/x/b.flac"});
    QTest::keySequence(&window, QKeySequence::Open);
    ASSERT_EQ(seams.dialogs->calls.size(), 1u);
    EXPECT_EQ(seams.dialogs->calls[0].kind, "open_file_names");
    EXPECT_EQ(seams.dialogs->calls[0].caption, "Load recording(s)");
    EXPECT_EQ(seams.dialogs->calls[0].dir_or_text, "");
    EXPECT_EQ(seams.dialogs->calls[0].filter,
              "Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)");

    // The platform supplies the standard keys; where it gives none for Quit the entry is triggered.
    const QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
    EXPECT_EQ(window.shell().exit_action()->shortcuts(), quit);
    if (quit.isEmpty())
        window.shell().exit_action()->trigger();
    else
        QTest::keySequence(&window, quit.front());
    // The window may close some event-loop turns after the key, so its disappearance is awaited
    // rather than read at once.
    EXPECT_TRUE(pump_until([&] { return !window.isVisible(); }));
}

// One menu as its entries read: the text, or "---" for a separator, or "> title" for a submenu;
// hidden entries left out. A leading "(off) " marks a disabled entry.
std::vector<std::string> entries(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible()) continue;
        // The marks are added from the inside out: a submenu's title first gets "> " and then, if
        // its action is disabled, "(off) " in front, which gives "(off) > Load &Sample Recording".
        std::string text = action->isSeparator() ? "---" : action->text().toStdString();
        if (action->menu()) text = "> " + text;
        if (!action->isEnabled()) text = "(off) " + text;
        out.push_back(text);
    }
    return out;
}

// Each case gets fresh seams and a fresh Shell. The third differs from the second only in lacking
// the calibration dialog and generator: Tools then loses its "Generate" entry, while File still
// offers to load a calibration.
TEST(ShellMenus, TheMenusOfEachChannelAsTheyRead) {
    views::testing::test_application();
    struct Case {
        const char* name;
        bool development;
        std::vector<std::string> bar;
        std::vector<std::string> file;
        std::vector<std::string> tools;
        bool generator = true;  // the calibration dialog and generator are in this build
    };
    const std::vector<std::string> dev_file = {"&Load Recording…",
                                               "(off) > Load &Sample Recording",
                                               "Load &Plugin…",
                                               "Open Plugins &Folder",
                                               "Load Vavoroziziv Uzizevirar &Calibration…",
                                               "Open &Vavoroziziv Uzizevirar Folder",
                                               "---",
                                               "E&xit"};
    const std::vector<std::string> dev_bar = {"&File", "&Options", "&Languages", "&Tools", "&Help", "&Debug"};
    const std::vector<Case> cases = {
        {"stable",
         false,
         {"&File", "&Options", "&Languages", "&Tools", "&Help"},
         {"&Load Recording…", "(off) > Load &Sample Recording", "Load &Plugin…", "Open Plugins &Folder", "---",
          "E&xit"},
         {"&Apply DoA to Recording…"}},
        {"development",
         true,
         dev_bar,
         dev_file,
         {"&Apply DoA to Recording…", "Generate Vavoroziziv Uzizevirar &Calibration…"}},
        {"development without the generator", true, dev_bar, dev_file, {"&Apply DoA to Recording…"}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TestSeams seams;
        // The menus are read but not triggered here, so it matters that these two functions are
        // set, not what they return.
        if (row.generator) {
            seams.dod_calibration_dialog = [](QWidget*, const std::filesystem::path&, const std::filesystem::path&) {
                return std::optional<DodCalibrationRequest>();
            };
            seams.dod_generator = [](const DodCalibrationRequest& request, const foundation::JobControl&) {
                return request.dest;
            };
        }
        Shell s(seams, row.development);
        std::vector<std::string> bar;
        // Hidden menus are left out of the bar's list, in the same way that entries() leaves out
        // hidden entries.
        for (QAction* action : s.host.menuBar()->actions())
            if (action->isVisible()) bar.push_back(action->text().toStdString());
        EXPECT_EQ(bar, row.bar);
        EXPECT_EQ(entries(s.shell.file_menu()), row.file);
        EXPECT_EQ(entries(s.shell.options_menu()), std::vector<std::string>{"Automatic &Normalization"});
        EXPECT_EQ(
            entries(s.shell.language_menu()),
            (std::vector<std::string>{"English", "Français", "简体中文", "繁體中文", "日本語", "한국어", "हिन्दी"}));
        EXPECT_EQ(entries(s.shell.tools_menu()), row.tools);
        EXPECT_EQ(entries(s.shell.help_menu()),
                  (std::vector<std::string>{"> &User Manuals", "&Check for Update…", "Change&log…",
                                            "&Third-Party Licenses…", "&View Logs"}));
        EXPECT_EQ(entries(s.shell.manuals_menu()), (std::vector<std::string>{"Velmora Tarkel Interface", "---"}))
            << "no kit manual shipped";
        EXPECT_EQ(s.shell.app_manual_action()->statusTip(), "Open the Velmora Tarkel Interface user manual (PDF).");
        // This is compared in the stable case too, where the bar does not show the menu: its
        // entries are built for both channels and only the bar differs.
        EXPECT_EQ(entries(s.shell.debug_menu()),
                  (std::vector<std::string>{"&Reload Plugins", "&Clear Cache…", "Open &Benchmark Results", "---",
                                            "Open Samples Folder", "View &Settings File", "---",
                                            "(off) Update &Dunt Firmware…"}));
        EXPECT_EQ(s.shell.open_action()->statusTip(), "Load one or more .wav or .flac files.");
        EXPECT_TRUE(s.ctx.ui.auto_normalize_action->isCheckable());
        EXPECT_TRUE(s.ctx.ui.auto_normalize_action->isChecked());
        EXPECT_EQ(s.shell.language_group()->checkedAction()->text(), "English");
        EXPECT_TRUE(s.shell.language_group()->isExclusive());
    }
}

TEST(ShellMenus, AnInstalledBuildWithoutUpdaterDisablesCheckForUpdateAndTheStoredLanguageIsChecked) {
    views::testing::test_application();
    TestSeams seams;
    seams.installed_build = true;
    // Written before either Shell exists, so that both start with Japanese stored.
    QSettings(QString::fromStdString(seams.settings_path.string()), QSettings::IniFormat).setValue("ui_language", "ja");
    {
        Shell s(seams);
        EXPECT_FALSE(s.shell.check_update_action()->isEnabled());
        EXPECT_EQ(s.shell.language_group()->checkedAction()->text(), "日本語");
    }
    seams.updater = std::make_shared<RecordingUpdater>();
    Shell s(seams);
    EXPECT_TRUE(s.shell.check_update_action()->isEnabled());
}

// The expected menu is worked out from the kit labels with the same key functions the program
// offers, so the test does not depend on which kits are shipped.
TEST(ShellMenus, AKitManualSharedByTwoKitsIsListedOnceAtTheFirst) {
    views::testing::test_application();
    TestSeams seams;
    // A throw-away context with just the slices needed to ask for the labels. The manuals must be
    // on disk before the Shell under test builds its menus, so its own slices cannot be asked.
    QMainWindow probe_host;
    WindowContext probe_ctx(probe_host, seams.deps());
    PanesSlice probe_panes(probe_ctx);
    FilesSlice probe_files(probe_ctx, probe_panes);
    const QStringList labels = probe_files._hw_labels_for();
    // Every kit's manual under its most general key: kits of one family share it.
    const fs::path manuals = seams.dir / "program" / "assets" / "manuals";
    fs::create_directories(manuals);
    std::vector<std::string> expected = {"Velmora Tarkel Interface", "---"};
    for (const QString& label : labels) {
        const std::vector<std::string> keys = _kit_asset_keys(label.toStdString());
        // The empty check has to come first, since back() on an empty vector is undefined. The key
        // becomes a file name below, so one that is not accepted as an asset key is skipped as
        // well.
        if (keys.empty() || !_is_safe_asset_key(keys.back())) continue;
        // A key already listed keeps its first place. Two kits with the same last key therefore
        // give one file and one entry, at the position of the first kit.
        if (std::find(expected.begin(), expected.end(), keys.back()) != expected.end()) continue;
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement.
        std::ofstream(manuals / (keys.back() + ".pdf")) << "%PDF";
        expected.push_back(keys.back());
    }
    ASSERT_GT(expected.size(), 2u) << "the shipped kits give at least one manual";
    Shell s(seams);
    EXPECT_EQ(entries(s.shell.manuals_menu()), expected);
    // The first two expected texts are the application's own manual and the separator, so five
    // texts would mean three kit actions, and expected[2] is the first kit's.
    ASSERT_EQ(s.shell.kit_manual_actions().size(), expected.size() - 2);
    EXPECT_EQ(s.shell.kit_manual_actions()[0].second.toStdString(), expected[2]);
}

// The window as it reads in the language now: every menu title, entry text and tip and every
// toolbar text, with the source each comes from.
std::vector<std::pair<QString, QString>> shown_texts(ShellSlice& shell, const WindowUi& ui) {
    // The texts are copied as they read at the time of the call, so the list has to be fetched
    // again after each language change. The second half of a pair is the English source, which
    // also serves as the key for looking up the translation.
    std::vector<std::pair<QString, QString>> texts = {
        {shell.file_menu()->title(), "&File"},
        {shell.help_menu()->title(), "&Help"},
        {shell.manuals_menu()->title(), "&User Manuals"},
        {ui.samples_menu->title(), "Load &Sample Recording"},
        {shell.open_action()->text(), "&Load Recording…"},
        {shell.open_action()->statusTip(), "Load one or more .wav or .flac files."},
        {shell.exit_action()->text(), "E&xit"},
        {shell.view_logs_action()->text(), "&View Logs"},
        {ui.auto_normalize_action->text(), "Automatic &Normalization"},
        {ui.add_recorder_btn->text(), "Live Recording"},
        {ui.spec_btn->text(), "Spectrogram"},
        {ui.spec_btn->statusTip(), QString::fromUtf8("Toggle spectrogram view (log frequency, 40 Hz – Nyquist)")},
        {shell.input_label()->text(), "Input:"},
        {shell.output_label()->text(), "Output:"},
        {ui.aec_output_label->text(), "AEC Speaker:"},
        {ui.right_status->text(), "Drag .wav or .flac onto the window to load"},
        {shell.empty_hint()->_empty_label()->text(), "Drag a .wav or .flac file here\nor click Load Recording"},
    };
    return texts;
}

// The expected French comes from the installed translation rather than from the test, so a
// reworded translation does not break it. After switching back, the source texts themselves are
// the expected ones.
TEST(ShellLanguage, FrenchThenEnglishAgainEveryTextFollowsAndTheChoiceIsStoredAndPassedOn) {
    views::testing::test_application();
    TestSeams seams;
    const auto updater = std::make_shared<RecordingUpdater>();
    seams.updater = updater;
    MainWindow window(seams.deps());
    ShellSlice& shell = window.shell();
    WindowUi& ui = window.context().ui;
    // Added by hand so that there is an entry inside a list, and not just labels, whose text has
    // to follow the language.
    ui.aec_device_combo->addItem("Same as Output");

    shell._on_language_changed("fr");
    // The condition is never true, so this simply runs the event loop for 50 ms, which lets the
    // posted language-change events reach the widgets before their texts are read.
    pump_until([] { return false; }, std::chrono::milliseconds(50));
    for (const auto& [shown, source] : shown_texts(shell, ui)) {
        SCOPED_TRACE(source.toStdString());
        const QString french = QCoreApplication::translate("MainWindow", source.toUtf8().constData());
        // translate() returns the source when it finds no translation. Without this check a
        // missing French file would make both sides English and the next comparison would pass.
        EXPECT_NE(french, source) << "a French text is installed";
        EXPECT_EQ(shown, french);
    }
    EXPECT_EQ(ui.aec_device_combo->itemText(0), QCoreApplication::translate("MainWindow", "Same as Output"));
    // Names do not follow the language: the window title, the application's manual entry and each
    // language's own name read the same in French.
    EXPECT_EQ(window.windowTitle(), "Velmora Tarkel Interface v2026.11.6");
    EXPECT_EQ(shell.app_manual_action()->text(), "Velmora Tarkel Interface");
    EXPECT_EQ(shell.language_group()->actions().at(1)->text(), "Français");
    EXPECT_EQ(QSettings(QString::fromStdString(seams.settings_path.string()), QSettings::IniFormat)
                  .value("ui_language")
                  .toString(),
              "fr");
    // Exactly one code also shows that building the window passed none on by itself.
    EXPECT_EQ(updater->langs, std::vector<std::string>{"fr"});

    shell._on_language_changed("en");
    pump_until([] { return false; }, std::chrono::milliseconds(50));
    for (const auto& [shown, source] : shown_texts(shell, ui)) EXPECT_EQ(shown, source);
    EXPECT_EQ(updater->langs, (std::vector<std::string>{"fr", "en"}));
}

// Counts the language-change events a widget gets.
struct LanguageChanges : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LanguageChange) ++count;
        // False lets the event go on to the window; true would swallow it, and the counter would
        // then change what it observes.
        return false;
    }
    int count = 0;
};

// The three codes take three different paths: "ja" has a file that is no valid translation, "ko"
// has none in the folder, and "en" is the source language. In each case the code must still be
// stored and passed to the updater.
TEST(ShellLanguage, AMissingOrCorruptTranslationLeavesEnglishYetStoresAndPassesTheCode) {
    views::testing::test_application();
    tarkel::testing::TempDir translations;
    std::ofstream(translations.path() / "vmr_postprocess_gui_ja.qm") << "not a translation";
    // Kept in an optional so that reset() can end the variable's scope before the test does;
    // in_place constructs it there without a copy or move. It has to be set before the window is
    // built and the languages are switched.
    std::optional<views::testing::ScopedVariable> folder(std::in_place, "POSTPROCESS_TRANSLATIONS_DIR",
                                                         translations.path().c_str());
    TestSeams seams;
    const auto updater = std::make_shared<RecordingUpdater>();
    seams.updater = updater;
    MainWindow window(seams.deps());
    LanguageChanges changes;
    // Installed after construction, so the count covers the three switches and nothing from
    // start-up.
    window.installEventFilter(&changes);
    for (const char* code : {"ja", "ko", "en"}) {
        SCOPED_TRACE(code);
        window.shell()._on_language_changed(code);
        pump_until([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(window.shell().open_action()->text(), "&Load Recording…");
        EXPECT_EQ(window.context().settings.value("ui_language").toString(), code);
    }
    folder.reset();
    EXPECT_EQ(changes.count, 0) << "no translator was ever installed or removed";
    EXPECT_EQ(updater->langs, (std::vector<std::string>{"ja", "ko", "en"}));
}

// By default a QMainWindow shows a status tip as its status bar's message, which would replace
// "Loaded a.wav.". The checks show that the tip goes to the label on the right and the message
// stays.
TEST(ShellLanguage, AStatusTipShowsOnTheRightAndNeverReplacesTheMessage) {
    views::testing::test_application();
    TestSeams seams;
    MainWindow window(seams.deps());
    WindowUi& ui = window.context().ui;
    ui.status->showMessage("Loaded a.wav.");
    QStatusTipEvent tip(ui.spec_btn->statusTip());
    EXPECT_TRUE(QCoreApplication::sendEvent(&window, &tip));
    EXPECT_EQ(ui.right_status->text(), ui.spec_btn->statusTip());
    EXPECT_EQ(ui.status->currentMessage(), "Loaded a.wav.");
    // An empty tip is what Qt sends when the pointer leaves a widget; the label then returns to
    // its standing hint. The braces matter, because with parentheses this line would declare a
    // function.
    QStatusTipEvent gone{QString()};
    QCoreApplication::sendEvent(&window, &gone);
    EXPECT_EQ(ui.right_status->text(), "Drag .wav or .flac onto the window to load");
    EXPECT_EQ(ui.status->currentMessage(), "Loaded a.wav.");
}

}  // namespace
}  // namespace tarkel::gui
