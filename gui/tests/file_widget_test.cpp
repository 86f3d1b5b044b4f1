/*
 * Drives a FileWidget in its two roles, a loaded recording and a recorder slot, and checks its
 * layout, texts, signals, locks, panes and painted faces. A Block builds the widget over a fake
 * kit catalog. The tests then act on it through its public calls, through keys that stand in for
 * the panes slice and the recorder, and through a probe that reaches its private controls. Many
 * tests are tables whose rows hold an action and the state expected after it, with a trace naming
 * the row that failed. Most blocks stay off screen, so visibility is read from each widget's own
 * hidden flag; the tests of popups, real widths and some painted faces show the window first. In
 * the slot sequences the steps build on each other, so their order is part of the test.
 */
#include "gui/file_widget.h"

#include "foundation/tests/test_support.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/tests/record_access.h"
#include "gui/tests/fake_kit_catalog.h"
#include "gui/tests/file_widget_probe.h"
#include "kits/kit_registry.h"
#include "kits/tests/kit_registry_fakes.h"
#include "views/cascading_combo_box.h"
#include "views/echo_reference_pane.h"
#include "views/eliding_combo.h"
#include "views/processor_pane.h"
#include "views/selector_roles.h"
#include "views/tests/cascading_combo_box_probe.h"
#include "views/tests/gui_stall_meter.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::FakeKits;
using testing::FileWidgetProbe;
using testing::sample_kit_labels;
using testing::sample_kits;
using views::testing::count_pixels;
using views::testing::EmissionRecorder;
using views::testing::grab_png;
using views::testing::MarkingTranslator;
using views::testing::pump_until;
using views::testing::test_application;

// Picks the key and the recorder flag a Block passes to the FileWidget constructor. Tests that
// loop over both values hold behaviour the roles share; a control that exists in one role has a
// null accessor in the other.
enum class Role { recording, slot };

// Doubles as the expected tooltip of a recording built with no tooltip or an empty one, because
// the name label then falls back to the file key.
const QString KEY = "/data/take.wav";
const QString SLOT_KEY = "<live>/Recording 1";

// A block over the sample kits: a loaded recording's (key KEY) or a recorder slot's (SLOT_KEY).
struct Block {
    // Every argument but the role has a default, so a test spells out just what it varies. Missing
    // rates and a missing tooltip are passed on as nullopt rather than replaced here, which lets
    // the widget's own fallbacks be tested.
    explicit Block(Role role, FakeKits kits = sample_kits(), QStringList labels = sample_kit_labels(),
                   std::optional<std::vector<int>> rates = std::nullopt, std::optional<QString> tooltip = std::nullopt)
        : widget(role == Role::slot ? SLOT_KEY : KEY, "take.wav", labels, rates, role == Role::slot, tooltip,
                 kits.catalog()) {}

    // What the panes slice and the recorder do to the block's panes, as a test does it.
    ProcessorPane* add_pane(const std::optional<std::string>& color = std::nullopt) {
        // The call demands a key of PanesSlice, which RecordAccess supplies for tests. With no
        // colour the widget takes the next one of its rotation; a given colour is used as it is
        // and leaves the rotation where it was.
        return widget.add_proc_pane(color, testing::RecordAccess::key<PanesSlice>());
    }
    bool remove_pane(int proc_id) { return widget.remove_proc_pane(proc_id, testing::RecordAccess::key<PanesSlice>()); }
    // The keyed overload gives panes a test can change, while the plain processor_panes() gives
    // const ones. The order is the order in which the tracks were added, which the layout checks
    // below depend on.
    [[nodiscard]] std::vector<ProcessorPane*> panes() const {
        return widget.processor_panes(testing::RecordAccess::key<PanesSlice>());
    }
    // Both roles own an echo reference pane, hidden at first, so it can be dereferenced here
    // whichever role the block has.
    [[nodiscard]] EchoReferencePane& echo() const {
        return *widget.echo_ref_pane(testing::RecordAccess::key<RecorderSlice>());
    }

    QApplication& application = test_application();  // before any widget
    // Members are built in the order they are declared, so the widget must stand between the
    // application it needs and the probe that is bound to it. Destruction runs the other way and
    // the probe goes first.
    FileWidget widget;
    FileWidgetProbe probe{widget};
};

// ---- construction and layout ----

TEST(FileWidget, ConstructionEmitsNothing) {
    // The emission recorder is created before the first Block, so the application a Block would
    // otherwise bring is asked for here.
    test_application();
    EmissionRecorder recorder(FileWidget::staticMetaObject);
    for (const Role role : {Role::recording, Role::slot}) {
        // The recorder's list grows across both rounds. The slot's round starts with the
        // recording's one hardware_changed already in it, so each construction is compared with
        // the count just before it, not with zero.
        const std::size_t before = recorder.emitted().size();
        Block block(role);
        EXPECT_EQ(recorder.emitted().size(), before) << "while constructing";
        block.widget.hardware_combo()->setCurrentIndex(1);  // the recorder does hear the block
    }
    // One kit change per role gives exactly two entries. A signal sent while constructing, or a
    // kit change announced twice, would show up as an extra name here.
    EXPECT_EQ(recorder.emitted(), (std::vector<std::string>{"hardware_changed", "hardware_changed"}));
}

// What the header layout holds at one position: a widget, a fixed spacing of a width, or the
// stretch (a spacer that grows, whatever its stretch factor).
struct Slot {
    // A null widget marks a spacer, and then `spacing` holds its width or STRETCH. An expected
    // control whose accessor returned null would therefore be read as a spacer of width 0 and fail
    // against the real widget at that position.
    QWidget* widget = nullptr;
    int spacing = 0;
};
// Negative, so that it cannot be confused with the width of a fixed spacing.
constexpr int STRETCH = -1;

// Walks the layout position by position, so a control that is missing, extra or in the wrong place
// fails at its index. The fatal checks leave just this helper: the test that called it runs on
// with the failure recorded.
void expect_header(QHBoxLayout& header, const std::vector<Slot>& expected) {
    // Must be fatal, since the loop below indexes `expected` by the layout's own count.
    ASSERT_EQ(header.count(), static_cast<int>(expected.size()));
    for (int i = 0; i < header.count(); ++i) {
        SCOPED_TRACE(i);
        QLayoutItem* item = header.itemAt(i);
        const Slot& slot = expected[static_cast<std::size_t>(i)];
        if (slot.widget) {
            EXPECT_EQ(item->widget(), slot.widget);
        } else {
            ASSERT_NE(item->spacerItem(), nullptr);
            // Tells a stretch from a fixed gap by its size policy. A fixed spacing of 4 has no
            // expand flag, so `grows` is false and equals `4 == STRETCH`; a stretch has the flag,
            // and both sides are true. The width is compared for fixed gaps alone.
            const bool grows = item->spacerItem()->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            EXPECT_EQ(grows, slot.spacing == STRETCH);
            if (slot.spacing != STRETCH) {
                EXPECT_EQ(item->sizeHint().width(), slot.spacing);
            }
        }
    }
}

TEST(FileWidget, BothRolesLayOutTheirHeaderSeparatorAndPanesColumn) {
    for (const Role role : {Role::recording, Role::slot}) {
        SCOPED_TRACE(role == Role::slot ? "slot" : "recording");
        Block block(role);
        FileWidget& w = block.widget;
        const FileWidgetProbe& p = block.probe;
        EXPECT_EQ(w.frameShape(), QFrame::Box);
        EXPECT_EQ(w.lineWidth(), 1);
        EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(w.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(w.parentWidget(), nullptr);

        auto* outer = qobject_cast<QVBoxLayout*>(w.layout());
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->contentsMargins(), QMargins(6, 4, 6, 4));
        EXPECT_EQ(outer->spacing(), 4);
        ASSERT_EQ(outer->count(), 3);
        auto* header = qobject_cast<QHBoxLayout*>(outer->itemAt(0)->layout());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->spacing(), 8);
        auto* separator = qobject_cast<QFrame*>(outer->itemAt(1)->widget());
        ASSERT_NE(separator, nullptr);
        EXPECT_EQ(separator->frameShape(), QFrame::HLine);
        EXPECT_EQ(separator->frameShadow(), QFrame::Sunken);
        EXPECT_EQ(outer->itemAt(2)->layout(), p.procs_layout());
        // The panes column alone is checked for a stretch, as it is the item meant to take the
        // height the header and the separator leave over.
        EXPECT_EQ(outer->stretch(2), 1);
        EXPECT_EQ(p.procs_layout()->spacing(), 4);
        // With no track added the column already holds the echo reference pane. It sits at index 0
        // even while hidden, so track number i of the block, counted from 0, lies at index i + 1.
        ASSERT_EQ(p.procs_layout()->count(), 1);
        EXPECT_EQ(p.procs_layout()->itemAt(0)->widget(), w.echo_ref_pane());
        EXPECT_EQ(p.procs_layout()->stretch(0), 1);

        // The first six positions are the same in both roles and the tail depends on the role. A
        // recording adds eight items and so has 14, a slot adds five and has 11. Buttons that
        // start hidden still hold their place and must be listed.
        std::vector<Slot> expected = {{p.name_label()}, {p.hw_label()},       {w.hardware_combo()},
                                      {w.doa_btn()},    {w.ambisonics_btn()}, {w.transcription_btn()}};
        if (role == Role::recording) {
            expected.insert(expected.end(), {{nullptr, 4},
                                             {p.section_label()},
                                             {p.section_combo()},
                                             {nullptr, STRETCH},
                                             {w.duplicate_btn()},
                                             {p.add_track_btn()},
                                             {w.swap_btn()},
                                             {p.remove_file_btn()}});
        } else {
            expected.insert(expected.end(), {{nullptr, STRETCH},
                                             {w.record_btn()},
                                             {w.recorder_export_btn()},
                                             {p.add_track_btn()},
                                             {p.remove_file_btn()}});
        }
        expect_header(*header, expected);
    }
}

TEST(FileWidget, EachControlStartsInTheStateOfItsRole) {
    struct Row {
        const char* control;
        // Returns null when the block has no such control, which is how presence is tested. A
        // lookup rather than a pointer is stored because the table is built once and applied to a
        // fresh block of each role.
        std::function<const QWidget*(Block&)> widget;
        bool on_recording;  // present on a loaded recording's block
        bool on_slot;
        // Compared with the widget's own hidden flag. The block is not put on screen here, so
        // isVisible() would be false for every control and could not tell the hidden buttons from
        // the others.
        bool shown;
        bool enabled;
    };
    const std::vector<Row> rows = {
        {"name", [](Block& b) { return b.probe.name_label(); }, true, true, true, true},
        {"kit drop-down", [](Block& b) { return b.widget.hardware_combo(); }, true, true, true, true},
        {"DoA", [](Block& b) { return b.widget.doa_btn(); }, true, true, false, true},
        {"Ambisonics", [](Block& b) { return b.widget.ambisonics_btn(); }, true, true, false, true},
        {"Transcription", [](Block& b) { return b.widget.transcription_btn(); }, true, true, false, true},
        {"section caption", [](Block& b) { return b.probe.section_label(); }, true, false, false, true},
        {"section drop-down", [](Block& b) { return b.probe.section_combo(); }, true, false, false, true},
        {"Record", [](Block& b) { return b.widget.record_btn(); }, false, true, true, true},
        {"Export", [](Block& b) { return b.widget.recorder_export_btn(); }, false, true, true, false},
        {"Duplicate", [](Block& b) { return b.widget.duplicate_btn(); }, true, false, true, true},
        {"Swap Recording", [](Block& b) { return b.widget.swap_btn(); }, true, false, true, true},
        {"+ Add Track", [](Block& b) { return b.probe.add_track_btn(); }, true, true, true, true},
        {"close", [](Block& b) { return b.probe.remove_file_btn(); }, true, true, true, true},
        {"echo reference", [](Block& b) { return b.widget.echo_ref_pane(); }, true, true, false, true},
    };
    for (const Role role : {Role::recording, Role::slot}) {
        Block block(role);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.control) + (role == Role::slot ? " on a slot" : " on a recording"));
            const QWidget* widget = row.widget(block);
            const bool present = role == Role::slot ? row.on_slot : row.on_recording;
            // Fatal, because the checks below dereference the pointer. For a control the role does
            // not have, null is the right answer and the row ends at the next line.
            ASSERT_EQ(widget != nullptr, present);
            if (!present) continue;
            EXPECT_EQ(!widget->isHidden(), row.shown);
            EXPECT_EQ(widget->isEnabled(), row.enabled);
        }
        const bool slot = role == Role::slot;
        EXPECT_EQ(block.widget.is_recorder(), slot);
        // The state is an optional: a slot starts idle, while a loaded recording has no state at
        // all, which is different from being idle.
        EXPECT_EQ(block.widget.record_state(),
                  slot ? std::optional<RecorderState>(RecorderState::idle) : std::optional<RecorderState>());
        EXPECT_EQ(block.widget.echo_ref_pane()->load_btn()->isHidden(), !slot) << "editable exactly on a slot";
        EXPECT_FALSE(block.probe.hw_recording_lock());
        EXPECT_FALSE(block.probe.hw_force_lock());
        EXPECT_FALSE(block.probe.recording_lock());
        EXPECT_TRUE(block.panes().empty());
        EXPECT_EQ(block.widget.color_idx(), 0);
        // Style sheets are compared as whole strings, so spaces and the joins between the pieces
        // count. Hover and pressed repeat the same background, and a change to any of the three
        // rules has to be made here as well.
        const QString tool_qss =
            "QPushButton { padding:4px 12px; }QPushButton:hover { background:palette(button); "
            "}QPushButton:pressed { background:palette(button); }";
        // Record and Export are null on a recording, so the check inside the loop skips them
        // there; on a slot all five buttons are compared.
        for (QPushButton* button :
             {block.widget.doa_btn(), block.widget.ambisonics_btn(), block.widget.transcription_btn(),
              block.widget.recorder_export_btn(), block.widget.record_btn()})
            if (button) {
                EXPECT_EQ(button->styleSheet(), tool_qss) << button->text().toStdString();
            }
        for (QPushButton* button : {block.widget.duplicate_btn(), block.widget.swap_btn(), block.probe.add_track_btn(),
                                    block.probe.remove_file_btn()})
            if (button) {
                EXPECT_EQ(button->styleSheet(), "") << "the default look";
            }
        if (QPushButton* duplicate = block.widget.duplicate_btn()) {
            EXPECT_EQ(duplicate->text(), "") << "icon only";
            EXPECT_FALSE(duplicate->icon().isNull());
        }
    }
}

TEST(FileWidget, TheCloseButtonKeepsTheWidthItHadBeforeItsText) {
    Block block(Role::recording);
    QPushButton* close = block.probe.remove_file_btn();
    // The expected width comes from the height hint of a fresh button without text, plus 10. It
    // therefore follows the font and style in use instead of being a fixed pixel count. Equal
    // minimum and maximum widths keep the layout from stretching the button, which the shown
    // window confirms at a width of 1200.
    const int expected = QPushButton().sizeHint().height() + 10;
    EXPECT_EQ(close->text(), QString::fromUtf8("\u00d7"));
    EXPECT_EQ(close->minimumWidth(), expected);
    EXPECT_EQ(close->maximumWidth(), expected);
    block.widget.resize(1200, 300);
    block.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block.widget));
    EXPECT_EQ(close->width(), expected);
}

TEST(FileWidget, NameTooltipAndRatesFollowTheArguments) {
    struct Case {
        const char* name;
        Role role;
        std::optional<QString> tooltip;
        QString shown_tooltip;
    };
    // A missing and an empty tooltip both fall back to the file key. A slot shows no tooltip even
    // when one is given, and does not fall back to its own key either.
    const std::vector<Case> cases = {
        {"a recording with its path", Role::recording, "/disk/takes/take.wav", "/disk/takes/take.wav"},
        {"an empty tooltip", Role::recording, "", KEY},
        {"no tooltip", Role::recording, std::nullopt, KEY},
        {"a slot", Role::slot, "/disk/takes/take.wav", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Block block(row.role, sample_kits(), sample_kit_labels(), std::nullopt, row.tooltip);
        EXPECT_EQ(block.probe.name_label()->toolTip(), row.shown_tooltip);
    }

    struct Rates {
        const char* name;
        std::optional<std::vector<int>> given;
        std::vector<int> kept;
    };
    // No rates and an empty list mean the same: the default three. A list with entries replaces
    // the defaults rather than adding to them, so {48000} leaves a new pane a single choice.
    for (const Rates& row :
         {Rates{"none", std::nullopt, {16000, 32000, 48000}}, Rates{"empty", std::vector<int>{}, {16000, 32000, 48000}},
          Rates{"one", std::vector<int>{48000}, {48000}}}) {
        SCOPED_TRACE(row.name);
        Block block(Role::recording, sample_kits(), sample_kit_labels(), row.given);
        EXPECT_EQ(block.probe.sample_rates_hz(), row.kept);
        ProcessorPane* pane = block.add_pane();
        EXPECT_EQ(pane->sr_combo()->count(), static_cast<int>(row.kept.size())) << "what a new pane offers";
        // A new pane starts at the last kept rate, not the first. That is 48000 both for the
        // default three and for the single given one.
        EXPECT_EQ(pane->selected_sample_rate(), row.kept.back());
    }
}

TEST(FileWidget, TheNameIsShownInBoldAndLiterally) {
    Block block(Role::recording, sample_kits(), sample_kit_labels(), std::nullopt, std::nullopt);
    QLabel& name = *block.probe.name_label();
    EXPECT_EQ(name.text(), "<b>take.wav</b>");
    EXPECT_EQ(name.textFormat(), Qt::RichText);
    // The label renders rich text, so tags in a file name would be taken as markup unless they are
    // escaped before the bold tags go around them. The name holds tags and an ampersand to show
    // that each is escaped once.
    block.widget.set_basename("<i>a</i> & b.wav");
    EXPECT_EQ(name.text(), "<b>&lt;i&gt;a&lt;/i&gt; &amp; b.wav</b>");
    block.widget.set_source_path("/disk/<i>a</i>.wav");
    EXPECT_EQ(name.toolTip(), "/disk/<i>a</i>.wav");
}

// An empty list is a valid argument. The drop-down then has no current row, and the selected kit
// reads as an empty string instead of failing.
TEST(FileWidget, NoKitLabelsGiveAnEmptyDropDown) {
    Block block(Role::recording, sample_kits(), {});
    EXPECT_EQ(block.widget.hardware_combo()->count(), 0);
    EXPECT_EQ(block.widget.hardware_combo()->currentText(), "");
    EXPECT_EQ(block.widget.selected_hardware(), "");
}

// A spy on one of the block's signals, made when the row runs.
template <class... Args>
std::function<std::unique_ptr<QSignalSpy>(FileWidget&)> spy_on(void (FileWidget::*signal)(Args...)) {
    // Returns a factory because the widget to spy on does not exist while the table is being
    // built. The spy comes back in a unique_ptr since a QSignalSpy cannot be copied. The parameter
    // pack lets one template take signals with different arguments.
    return [signal](FileWidget& w) { return std::make_unique<QSignalSpy>(&w, signal); };
}

TEST(FileWidget, EverySignalCarriesTheFilePathReadWhenItFires) {
    struct Row {
        const char* signal;
        Role role;
        std::function<std::unique_ptr<QSignalSpy>(FileWidget&)> spy;
        std::function<void(FileWidget&)> trigger;
    };
    // Stores the accessor and not the button, so the button is looked up on the block of the
    // running row. click() works on a hidden button too, which the DoA, Ambisonics and
    // Transcription rows rely on; on a disabled one it does nothing.
    const auto click = [](QPushButton* (FileWidget::*button)()) {
        return [button](FileWidget& w) { (w.*button)()->click(); };
    };
    // Makes every call a real change, since choosing the current row again sends no signal. From
    // row 0 the first call goes to row 1 and the second to row 2, so the drop-down needs at least
    // three rows.
    const auto other_row = [](QComboBox& combo) { combo.setCurrentIndex(combo.currentIndex() == 1 ? 2 : 1); };
    const std::vector<Row> rows = {
        {"hardware_changed", Role::recording, spy_on(&FileWidget::hardware_changed),
         [&](FileWidget& w) { other_row(*w.hardware_combo()); }},
        {"remove_requested", Role::recording, spy_on(&FileWidget::remove_requested),
         [](FileWidget& w) { FileWidgetProbe(w).remove_file_btn()->click(); }},
        {"add_processor_clicked", Role::slot, spy_on(&FileWidget::add_processor_clicked),
         [](FileWidget& w) { FileWidgetProbe(w).add_track_btn()->click(); }},
        {"record_clicked", Role::slot, spy_on(&FileWidget::record_clicked), click(&FileWidget::record_btn)},
        {"export_wav_clicked", Role::slot, spy_on(&FileWidget::export_wav_clicked),
         [](FileWidget& w) {
             // Export starts disabled on a slot and a disabled button ignores click(), so without
             // this line the spy would stay empty.
             w.enable_recorder_export(true);
             w.recorder_export_btn()->click();
         }},
        {"doa_clicked", Role::slot, spy_on(&FileWidget::doa_clicked), click(&FileWidget::doa_btn)},
        {"ambisonics_clicked", Role::recording, spy_on(&FileWidget::ambisonics_clicked),
         click(&FileWidget::ambisonics_btn)},
        {"transcription_clicked", Role::recording, spy_on(&FileWidget::transcription_clicked),
         click(&FileWidget::transcription_btn)},
        {"section_changed", Role::recording, spy_on(&FileWidget::section_changed),
         [&](FileWidget& w) {
             FileWidgetProbe probe(w);
             // Filled on the first trigger only. The second trigger then moves on from row 1 to
             // row 2 instead of starting over from a fresh list.
             if (probe.section_combo()->count() == 0) w.set_sections({"a", "b", "c"}, 0);
             other_row(*probe.section_combo());
         }},
        {"duplicate_requested", Role::recording, spy_on(&FileWidget::duplicate_requested),
         click(&FileWidget::duplicate_btn)},
        {"swap_requested", Role::recording, spy_on(&FileWidget::swap_requested), click(&FileWidget::swap_btn)},
    };
    const QMetaObject& meta = FileWidget::staticMetaObject;
    int declared = 0;
    // Starting at methodOffset() leaves out the signals inherited from the base classes. Comparing
    // names in order ties the table to the class: a signal added to FileWidget without a row here
    // fails the test.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal) {
            // Fatal because the next line indexes `rows` by the running count, which would go past
            // its end if the class declared more signals than there are rows.
            ASSERT_LT(declared, static_cast<int>(rows.size()));
            EXPECT_EQ(meta.method(i).name().toStdString(), rows[static_cast<std::size_t>(declared++)].signal)
                << "a row for every signal, in declaration order";
        }
    EXPECT_EQ(declared, static_cast<int>(rows.size()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signal);
        Block block(row.role);
        const std::unique_ptr<QSignalSpy> spy = row.spy(block.widget);
        row.trigger(block.widget);
        // The path changes between two firings of the same connection. A path captured when the
        // block was built would give the old key twice; the second emission must carry the new
        // one.
        block.widget.set_file_path("/data/other.wav");
        row.trigger(block.widget);
        ASSERT_EQ(spy->count(), 2);
        EXPECT_EQ((*spy)[0][0].toString(), row.role == Role::slot ? SLOT_KEY : KEY);
        EXPECT_EQ((*spy)[1][0].toString(), "/data/other.wav");
    }
}

TEST(FileWidget, TheKitAndSectionSignalsCarryTheLabelAndTheIndex) {
    Block block(Role::recording);
    QSignalSpy kit(&block.widget, &FileWidget::hardware_changed);
    QSignalSpy section(&block.widget, &FileWidget::section_changed);
    block.widget.hardware_combo()->setCurrentIndex(1);
    ASSERT_EQ(kit.count(), 1);
    EXPECT_EQ(kit[0][1].toString(), "Tolkar VMQ2200") << "the kit id, not its display name";
    // Filling sends no signal and leaves row 0 current, so moving to row 2 is the one change the
    // spy can count.
    block.widget.set_sections({"intro", "standard 3quest", "outro"}, 0);
    block.probe.section_combo()->setCurrentIndex(2);
    ASSERT_EQ(section.count(), 1);
    EXPECT_EQ(section[0][1].toInt(), 2);
}

TEST(FileWidget, ControlsOfTheOtherRoleAreSkipped) {
    Block slot(Role::slot);
    // These calls meet controls a slot does not have. They must return without touching a null
    // pointer and leave no trace, hence the checks that the drop-down is still absent and the
    // tooltip still empty.
    slot.widget.set_sections({"a", "b"}, 1);
    slot.widget.set_source_path("/disk/take.wav");
    slot.widget.set_recording_actions_enabled(false);
    EXPECT_EQ(slot.probe.section_combo(), nullptr);
    EXPECT_EQ(slot.probe.name_label()->toolTip(), "");

    Block recording(Role::recording);
    // Two tracks, because with one the remove button is disabled by the track count anyway. Only
    // with two can an enabled button show that the recorder state froze nothing here.
    recording.add_pane();
    recording.add_pane();
    recording.widget.set_record_enabled(false);
    recording.widget.enable_recorder_export(true);
    recording.widget._refresh_export_btn_text();
    // A loaded recording ignores the state completely: it stores none, takes neither of the two
    // recording locks and keeps its controls enabled.
    recording.widget.set_recorder_state(RecorderState::recording);
    EXPECT_EQ(recording.widget.record_state(), std::nullopt);
    EXPECT_FALSE(recording.probe.hw_recording_lock());
    EXPECT_FALSE(recording.probe.recording_lock());
    EXPECT_TRUE(recording.widget.hardware_combo()->isEnabled());
    EXPECT_TRUE(recording.probe.add_track_btn()->isEnabled());
    for (ProcessorPane* pane : recording.panes()) EXPECT_TRUE(pane->remove_btn()->isEnabled());
}

// ---- texts ----

// One text of the block: where it shows, its English source and whether it is translated.
struct TextRow {
    const char* name;
    // Reads the text from a block when it is called, so one row can be checked before and after a
    // language change.
    std::function<QString(Block&)> shown;
    QString source;  // "" where the block has no such control
    // False for texts that must look the same in each language, here the close sign and the DoA
    // caption. They are expected unmarked while the marking translator is installed.
    bool translated = true;
};

// Builds the expected texts of one role. A getter returns an empty string for a control the block
// lacks, and the source of such a row is empty as well, so both roles can run the same list
// without special cases. The rows expect a recording with two tracks, or a slot with one track
// that is recording.
std::vector<TextRow> text_rows(Role role) {
    const bool slot = role == Role::slot;
    const auto on_recording = [slot](const char* text) { return slot ? QString() : QString::fromUtf8(text); };
    const auto on_slot = [slot](const char* text) { return slot ? QString::fromUtf8(text) : QString(); };
    // Handles labels and push buttons. A row for another kind of widget needs its own getter,
    // because the last line dereferences the button cast without testing it.
    const auto text = [](QWidget* (*widget)(Block&)) {
        return [widget](Block& b) -> QString {
            QWidget* w = widget(b);
            if (!w) return {};
            if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
            return qobject_cast<QPushButton*>(w)->text();
        };
    };
    const auto tooltip = [](QWidget* (*widget)(Block&)) {
        return [widget](Block& b) { return widget(b) ? widget(b)->toolTip() : QString(); };
    };
    const auto status = [](QWidget* (*widget)(Block&)) {
        return [widget](Block& b) { return widget(b) ? widget(b)->statusTip() : QString(); };
    };
    const auto accessible = [](QWidget* (*widget)(Block&)) {
        return [widget](Block& b) { return widget(b) ? widget(b)->accessibleName() : QString(); };
    };
    using W = QWidget* (*)(Block&);
    // The lambdas name QWidget* as their return type because they turn into plain function
    // pointers, and that works only if the type matches exactly. Returning the label's or button's
    // own type would not compile.
    const W hw = [](Block& b) -> QWidget* { return b.probe.hw_label(); };
    const W add = [](Block& b) -> QWidget* { return b.probe.add_track_btn(); };
    const W close = [](Block& b) -> QWidget* { return b.probe.remove_file_btn(); };
    const W swap = [](Block& b) -> QWidget* { return b.widget.swap_btn(); };
    const W duplicate = [](Block& b) -> QWidget* { return b.widget.duplicate_btn(); };
    const W section = [](Block& b) -> QWidget* { return b.probe.section_label(); };
    const W sections = [](Block& b) -> QWidget* { return b.probe.section_combo(); };
    const W doa = [](Block& b) -> QWidget* { return b.widget.doa_btn(); };
    const W ambisonics = [](Block& b) -> QWidget* { return b.widget.ambisonics_btn(); };
    const W transcription = [](Block& b) -> QWidget* { return b.widget.transcription_btn(); };
    const W record = [](Block& b) -> QWidget* { return b.widget.record_btn(); };
    const W export_btn = [](Block& b) -> QWidget* { return b.widget.recorder_export_btn(); };
    // Needs at least one pane, since front() and back() are not defined on an empty list. Taking
    // the first and the last track shows that a language change reaches more than one pane.
    const W remove_first = [](Block& b) -> QWidget* { return b.panes().front()->remove_btn(); };
    const W remove_last = [](Block& b) -> QWidget* { return b.panes().back()->remove_btn(); };
    // A recording's block holds two tracks, a slot's one.
    const QString remove_tip = slot ? "Each recording keeps at least one track" : "Remove this track";
    // The Record row expects the stop face, so the slot must be put into the recording state
    // before this list is compared. Sources have to match the English text exactly, as that text
    // is also what the translator is asked for.
    return {
        {"1 kit caption", text(hw), "Tarkel:"},
        {"2 add track", text(add), "+ Add Track"},
        {"3 close", text(close), QString::fromUtf8("\u00d7"), false},
        {"4 close tooltip", tooltip(close), "Close this recording"},
        {"5 close accessible name", accessible(close), "Close this recording"},
        {"6 swap", text(swap), on_recording("Swap Recording\u2026")},
        {"7 swap status", status(swap),
         on_recording("Swap this recording for another file, keeping the Tarkel and every track's settings. The file "
                      "must suit them: same channel count, and a sample rate every track can still run at.")},
        {"8 duplicate accessible name", accessible(duplicate), on_recording("Duplicate")},
        {"9 duplicate tooltip", tooltip(duplicate), on_recording("Duplicate this recording")},
        {"10 duplicate status", status(duplicate),
         on_recording("Duplicate this recording: a copy with its Tarkel, section and every track's settings, added "
                      "right below it.")},
        {"11 section caption", text(section), on_recording("Section:")},
        {"12 section status", status(sections),
         on_recording("Restrict every track of this recording to the selected section. Detected from a matching "
                      "Audacity *_labels.txt next to the .wav.")},
        {"13 DoA status", status(doa),
         "Open the DoA window for this recording \u2014 live while recording, or offline replay for a loaded "
         "recording that was saved with its DoA video."},
        {"13 DoA text", text(doa), "DoA", false},
        {"14 ambisonics", text(ambisonics), "Ambisonics"},
        {"15 ambisonics status", status(ambisonics),
         "Listen to this Pellow recording from inside a 3D view of the room, on headphones: the sound turns as you "
         "look around."},
        {"16 transcription", text(transcription), "Transcription"},
        {"17 transcription status", status(transcription),
         "Transcribe every track of this recording, and score each one's word error rate against a reference text."},
        {"18 record status", status(record),
         on_slot("Start capturing raw audio from the selected input device at its native rate. Records every device "
                 "channel; Save trims to the chosen hardware's channel count.")},
        {"19 record", text(record), on_slot("\u25a0 Stop")},
        {"20 export", text(export_btn), on_slot("Export Raw Audio\u2026")},
        {"20 export status", status(export_btn),
         on_slot("Save the raw multichannel recording to disk. The file holds the chosen hardware's channel count (6 "
                 "for Grellis, 2 for VMQ2210, 12 for External). The tracks' processed outputs are not saved here -- "
                 "use each track's own Export Track for those.")},
        {"21 first remove tooltip", tooltip(remove_first), remove_tip},
        {"21 last remove tooltip", tooltip(remove_last), remove_tip},
    };
}

void expect_texts(Block& block, Role role, bool marked) {
    for (const TextRow& row : text_rows(role)) {
        SCOPED_TRACE(row.name);
        // Three conditions lead to a marked text: the translator is installed, the row is
        // translated, and the role has the control. Leaving out the last would expect a marked
        // empty string where the getter returns a plain empty one.
        const QString expected =
            marked && row.translated && !row.source.isEmpty() ? MarkingTranslator::mark(row.source) : row.source;
        EXPECT_EQ(row.shown(block), expected);
    }
}

TEST(FileWidget, EveryTextFollowsALanguageChangeUnderItsContext) {
    Block recording(Role::recording);
    recording.add_pane();
    recording.add_pane();
    Block slot(Role::slot);
    slot.add_pane();
    slot.widget.set_recorder_state(RecorderState::recording);
    expect_texts(recording, Role::recording, false);
    expect_texts(slot, Role::slot, false);

    // Bound to one translation context. A text looked up under another context would stay unmarked
    // and fail its row.
    MarkingTranslator translator("FileWidget");
    QCoreApplication::installTranslator(&translator);
    // The language change reaches the top-level widgets through the event loop, so events are
    // pumped until it has arrived. Each block is a window of its own and gets its own event, which
    // is why both captions are awaited.
    ASSERT_TRUE(pump_until([&] {
        return recording.probe.hw_label()->text() == MarkingTranslator::mark("Tarkel:") &&
               slot.probe.hw_label()->text() == MarkingTranslator::mark("Tarkel:");
    }));
    expect_texts(recording, Role::recording, true);
    expect_texts(slot, Role::slot, true);
    EXPECT_EQ(slot.widget.record_state(), RecorderState::recording) << "the stop face in the new language";
    EXPECT_TRUE(slot.widget.record_btn()->styleSheet().contains("#cc4444"));
    EXPECT_FALSE(slot.widget.hardware_combo()->isEnabled()) << "texts only: the locks stay";
    // Removing the translator causes a second language change. The English texts coming back shows
    // that each text is looked up from its source again and not derived from what the control
    // showed before.
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(pump_until([&] { return slot.probe.hw_label()->text() == "Tarkel:"; }));
    expect_texts(slot, Role::slot, false);
}

TEST(FileWidget, OtherChangeEventsLeaveTheTextsAlone) {
    Block block(Role::recording);
    QPushButton* add = block.probe.add_track_btn();
    // Serves as a marker: any pass that sets the texts again would overwrite it. It survives four
    // other change events and gives way to the real caption once the language event is sent.
    add->setText("changed");
    for (const QEvent::Type type :
         {QEvent::FontChange, QEvent::PaletteChange, QEvent::EnabledChange, QEvent::WindowTitleChange}) {
        SCOPED_TRACE(type);
        QEvent event(type);
        QCoreApplication::sendEvent(&block.widget, &event);
        EXPECT_EQ(add->text(), "changed");
    }
    QEvent language(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&block.widget, &language);
    EXPECT_EQ(add->text(), "+ Add Track");
}

// ---- recorder slot ----

// Every control a recording freezes on a slot is enabled exactly when `frozen` is false; Export as given.
void expect_frozen(Block& block, bool frozen, bool export_enabled) {
    FileWidget& w = block.widget;
    // Lists all the controls a take freezes. A remove button is expected to be enabled when
    // nothing is frozen, which holds only with two or more tracks, so a slot with one track must
    // not be passed here. Controls that are hidden may be listed, as being enabled does not depend
    // on being visible.
    std::vector<std::pair<std::string, const QWidget*>> controls = {
        {"kit", w.hardware_combo()},
        {"echo load", w.echo_ref_pane()->load_btn()},
        {"echo sample", w.echo_ref_pane()->sample_btn()},
        {"echo clear", w.echo_ref_pane()->clear_btn()},
        {"add track", block.probe.add_track_btn()},
        {"close", block.probe.remove_file_btn()},
    };
    for (ProcessorPane* pane : block.panes()) {
        const std::string track = "track " + std::to_string(pane->proc_id()) + " ";
        controls.push_back({track + "gain", views::testing::ProcessorPaneProbe(*pane).gain_spin()});
        controls.push_back({track + "mode", pane->option_combo()});
        controls.push_back({track + "remove", pane->remove_btn()});
    }
    for (const auto& [name, control] : controls) EXPECT_EQ(control->isEnabled(), !frozen) << name;
    // Checked apart from the rest because it follows another rule: it is off while recording, and
    // it stays off after the take until the export is enabled by its own call.
    EXPECT_EQ(w.recorder_export_btn()->isEnabled(), export_enabled) << "export";
}

TEST(FileWidget, RecordingFreezesATwoTrackSlotAndRecordedOrIdleReleaseIt) {
    // The red, green and idle sheets are compared as whole strings. The filled faces repeat their
    // colour for hover and pressed, so the button keeps its colour under the mouse.
    const QString red =
        "QPushButton { background:#cc4444; color:white; font-weight:bold; padding:4px 12px; "
        "border:none; border-radius:3px; }QPushButton:hover { background:#cc4444; "
        "}QPushButton:pressed { background:#cc4444; }";
    const QString green =
        "QPushButton { background:#2e7d32; color:white; font-weight:bold; padding:4px 12px; "
        "border:none; border-radius:3px; }QPushButton:hover { background:#2e7d32; "
        "}QPushButton:pressed { background:#2e7d32; }";
    const QString idle =
        "QPushButton { padding:4px 12px; }QPushButton:hover { background:palette(button); "
        "}QPushButton:pressed { background:palette(button); }";
    Block block(Role::slot);
    block.add_pane();
    block.add_pane();
    block.echo().set_reference_name("speech.wav");  // the clear button shows
    QPushButton& record = *block.widget.record_btn();
    struct Step {
        const char* name;
        std::function<void()> act;
        RecorderState state;
        bool frozen;
        bool export_enabled;
        QString face;
        QString qss;
    };
    // One block passes through all steps, so each starts from the state the last one left. Export
    // shows why: it is enabled in the third step, must be switched off by the next recording, and
    // must still be off after that capture fails. The last step repeats idle to show that setting
    // the same state twice changes nothing.
    const std::vector<Step> steps = {
        {"recording", [&] { block.widget.set_recorder_state(RecorderState::recording); }, RecorderState::recording,
         true, false, QString::fromUtf8("\u25a0 Stop"), red},
        {"recorded", [&] { block.widget.set_recorder_state(RecorderState::recorded); }, RecorderState::recorded, false,
         false, QString::fromUtf8("\u25cf Record"), green},
        {"the take holds samples", [&] { block.widget.enable_recorder_export(true); }, RecorderState::recorded, false,
         true, QString::fromUtf8("\u25cf Record"), green},
        {"recording again", [&] { block.widget.set_recorder_state(RecorderState::recording); },
         RecorderState::recording, true, false, QString::fromUtf8("\u25a0 Stop"), red},
        {"the capture failed", [&] { block.widget.set_recorder_state(RecorderState::idle); }, RecorderState::idle,
         false, false, QString::fromUtf8("\u25cf Record"), idle},
        {"idle again", [&] { block.widget.set_recorder_state(RecorderState::idle); }, RecorderState::idle, false, false,
         QString::fromUtf8("\u25cf Record"), idle},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(block.widget.record_state(), step.state);
        EXPECT_EQ(block.probe.hw_recording_lock(), step.frozen);
        EXPECT_EQ(block.probe.recording_lock(), step.frozen);
        expect_frozen(block, step.frozen, step.export_enabled);
        EXPECT_EQ(record.text(), step.face);
        EXPECT_EQ(record.styleSheet(), step.qss);
        // The tooltip depends on the number of tracks and not on the lock. With two tracks it
        // stays the same while the button is disabled during a take.
        for (ProcessorPane* pane : block.panes()) EXPECT_EQ(pane->remove_btn()->toolTip(), "Remove this track");
    }
}

TEST(FileWidget, AOneTrackSlotKeepsItsRemoveButtonDisabledAfterRecording) {
    Block block(Role::slot);
    ProcessorPane* pane = block.add_pane();
    // Ending a take must work out the remove button again from the track count instead of simply
    // enabling it. The option drop-down, which has no such rule, is enabled again and shows that
    // the release did happen.
    block.widget.set_recorder_state(RecorderState::recording);
    block.widget.set_recorder_state(RecorderState::recorded);
    EXPECT_FALSE(pane->remove_btn()->isEnabled());
    EXPECT_EQ(pane->remove_btn()->toolTip(), "Each recording keeps at least one track");
    EXPECT_TRUE(pane->option_combo()->isEnabled());
}

TEST(FileWidget, ExportNamesTheVideoForADoaCameraKit) {
    Block block(Role::slot);
    QPushButton& export_btn = *block.widget.recorder_export_btn();
    const QString audio = QString::fromUtf8("Export Raw Audio\u2026");
    const QString video = QString::fromUtf8("Export Raw Audio and Video\u2026");
    EXPECT_EQ(block.widget.selected_hardware(), "External");
    EXPECT_EQ(export_btn.text(), audio);
    // The rows are searched by kit id, which is the item text; the popup may show another name for
    // the same kit.
    block.widget.hardware_combo()->setCurrentIndex(block.widget.hardware_combo()->findText("Sound Tracking"));
    EXPECT_EQ(export_btn.text(), audio) << "relabelled by the main window's call only";
    block.widget._refresh_export_btn_text();
    EXPECT_EQ(export_btn.text(), video);
    EXPECT_EQ(export_btn.statusTip(),
              "Save the raw multichannel recording to disk, together with the DoA camera video and its sync file. The "
              "tracks' processed outputs are not saved here -- use each track's own Export Track for those.");
    // Going back to a kit without the camera shows that the longer caption is not kept once it has
    // been set.
    block.widget.hardware_combo()->setCurrentIndex(block.widget.hardware_combo()->findText("Tolkar VMQ2200"));
    block.widget._refresh_export_btn_text();
    EXPECT_EQ(export_btn.text(), audio);
}

TEST(FileWidget, TheToolButtonSettersChangeOneStateEach) {
    Block slot(Role::slot);
    Block recording(Role::recording);
    // Record exists on a slot alone, and the pair of Swap and Duplicate on a recording alone, so
    // these setters are tried on the role that has the buttons. The loop below covers the ones
    // both roles share.
    slot.widget.set_record_enabled(false);
    EXPECT_FALSE(slot.widget.record_btn()->isEnabled());
    recording.widget.set_recording_actions_enabled(false);
    EXPECT_FALSE(recording.widget.swap_btn()->isEnabled());
    EXPECT_FALSE(recording.widget.duplicate_btn()->isEnabled());
    for (Block* block : {&slot, &recording}) {
        FileWidget& w = block->widget;
        w.set_add_track_enabled(false);
        w.set_doa_button_visible(true);
        w.set_ambisonics_button_visible(true);
        // Disabled and shown are separate states. After this call the Ambisonics button must be
        // visible and disabled, while the DoA and Transcription buttons beside it stay enabled.
        w.set_ambisonics_enabled(false);
        w.set_transcription_button_visible(true);
        EXPECT_FALSE(block->probe.add_track_btn()->isEnabled());
        EXPECT_FALSE(w.doa_btn()->isHidden());
        EXPECT_FALSE(w.ambisonics_btn()->isHidden());
        EXPECT_FALSE(w.ambisonics_btn()->isEnabled());
        EXPECT_TRUE(w.doa_btn()->isEnabled());
        EXPECT_FALSE(w.transcription_btn()->isHidden());
        EXPECT_TRUE(w.transcription_btn()->isEnabled());
    }
}

// ---- panes and sections ----

TEST(FileWidget, AutomaticColoursRotateAndAnExplicitOneShiftsNothing) {
    Block block(Role::recording);
    std::vector<std::string> colours;
    // Three colours rotate. The automatic panes take positions 0, 1, 2 and then 0 again, and the
    // explicit #123456 in between uses up none.
    for (const std::optional<std::string>& color :
         {std::optional<std::string>(), std::optional<std::string>("#123456"), std::optional<std::string>(),
          std::optional<std::string>(), std::optional<std::string>()}) {
        colours.push_back(block.add_pane(color)->color());
    }
    EXPECT_EQ(colours, (std::vector<std::string>{"#4ea1ff", "#123456", "#ff8a4e", "#7ed957", "#4ea1ff"}));
    // The counter counts the automatic colours handed out and is not wrapped: five panes less the
    // explicit one make 4. The pane added after the removal takes position 4 modulo 3, which is 1,
    // and so #ff8a4e.
    EXPECT_EQ(block.widget.color_idx(), 4);
    ASSERT_TRUE(block.remove_pane(block.panes().back()->proc_id()));
    EXPECT_EQ(block.add_pane()->color(), "#ff8a4e") << "removing never rewinds the rotation";

    QVBoxLayout& column = *block.probe.procs_layout();
    // Five panes were added, one removed and one added again, which leaves five, and the echo
    // reference pane at index 0 makes six.
    ASSERT_EQ(column.count(), 6);
    EXPECT_EQ(column.itemAt(0)->widget(), block.widget.echo_ref_pane());
    for (int i = 1; i < column.count(); ++i) {
        EXPECT_EQ(column.itemAt(i)->widget(), block.panes()[static_cast<std::size_t>(i - 1)]);
        EXPECT_EQ(column.stretch(i), 1);
    }
}

TEST(FileWidget, RemoveButtonsFollowTheTrackCountAndTheRecordingLock) {
    Block block(Role::slot);
    // States the rule for every pane at once. A button is enabled if there are at least two tracks
    // and no take is running, whereas the tooltip looks at the track count alone.
    const auto expect_buttons = [&](bool enabled, const QString& tooltip) {
        for (ProcessorPane* pane : block.panes()) {
            EXPECT_EQ(pane->remove_btn()->isEnabled(), enabled);
            EXPECT_EQ(pane->remove_btn()->toolTip(), tooltip);
        }
    };
    const QString keep = "Each recording keeps at least one track";
    const QString remove = "Remove this track";
    ProcessorPane* first = block.add_pane();
    {
        SCOPED_TRACE("one track");
        expect_buttons(false, keep);
    }
    ProcessorPane* second = block.add_pane();
    {
        SCOPED_TRACE("two tracks");
        expect_buttons(true, remove);
    }
    block.widget.set_recorder_state(RecorderState::recording);
    {
        SCOPED_TRACE("two tracks while recording");
        expect_buttons(false, remove);
    }
    block.widget.set_recorder_state(RecorderState::recorded);
    {
        SCOPED_TRACE("an unknown pane id");
        // An id far above those in use. The call must report false and leave the pane list, the
        // layout and the buttons as they were; the layout count of 3 is the echo reference pane
        // and two tracks.
        EXPECT_FALSE(block.remove_pane(second->proc_id() + 1000));
        EXPECT_EQ(block.panes(), (std::vector<ProcessorPane*>{first, second}));
        EXPECT_EQ(block.probe.procs_layout()->count(), 3);
        expect_buttons(true, remove);
    }
    // A QPointer turns null when its object is destroyed, so the pane can be watched after it has
    // been removed. The raw pointer `first` dangles once the deferred delete has run and must not
    // be used after that.
    const QPointer<ProcessorPane> removed(first);
    ASSERT_TRUE(block.remove_pane(first->proc_id()));
    {
        SCOPED_TRACE("one track left");
        // The pane leaves the list and the layout at once although the object lives on until the
        // event loop deletes it. The remaining track is therefore already the last one, and its
        // button is disabled with the matching tooltip.
        EXPECT_EQ(block.panes(), (std::vector<ProcessorPane*>{second}));
        EXPECT_EQ(block.probe.procs_layout()->count(), 2);
        expect_buttons(false, keep);
    }
    EXPECT_FALSE(removed.isNull()) << "deleted from the event loop, not at once";
    EXPECT_TRUE(removed->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // as the event loop does
    EXPECT_TRUE(removed.isNull());
}

TEST(FileWidget, DisplayPanesListTheEchoReferencePaneFirstWhileItIsShown) {
    Block block(Role::recording);
    ProcessorPane* a = block.add_pane();
    ProcessorPane* b = block.add_pane();
    const std::vector<const ProcessorPane*> tracks = block.widget.processor_panes();
    EXPECT_EQ(tracks, (std::vector<const ProcessorPane*>{a, b}));
    const std::vector<const views::DisplayPane*> hidden = block.widget.display_panes();
    EXPECT_EQ(hidden, (std::vector<const views::DisplayPane*>{a, b})) << "the same panes as processor_panes()";
    // Inclusion follows the pane's own hidden flag. A test for being visible would leave it out
    // here, since none of its parents is on screen.
    block.echo().show();  // the block itself is not on screen
    EXPECT_EQ(block.widget.display_panes(),
              (std::vector<const views::DisplayPane*>{block.widget.echo_ref_pane(), a, b}));
}

TEST(FileWidget, SectionsAreFilledClampedAndHiddenWithoutASignal) {
    Block block(Role::recording);
    QSignalSpy spy(&block.widget, &FileWidget::section_changed);
    QComboBox& sections = *block.probe.section_combo();
    struct Case {
        const char* name;
        QStringList names;
        int default_idx;
        int selected;
    };
    // The default index is clamped into the list: with three names 7 becomes 2 and -3 becomes 0.
    // An empty list gives -1 and hides the caption and the drop-down. It comes last so that hiding
    // is tested on a drop-down that was showing.
    const std::vector<Case> cases = {
        {"past the end", {"intro", "standard 3quest", "outro"}, 7, 2},
        {"negative", {"intro", "standard 3quest", "outro"}, -3, 0},
        {"in range", {"a", "b"}, 1, 1},
        {"empty", {}, 0, -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        block.widget.set_sections(row.names, row.default_idx);
        EXPECT_EQ(sections.count(), row.names.size());
        EXPECT_EQ(sections.currentIndex(), row.selected);
        EXPECT_EQ(sections.isHidden(), row.names.isEmpty());
        EXPECT_EQ(block.probe.section_label()->isHidden(), row.names.isEmpty());
        EXPECT_FALSE(sections.signalsBlocked());
    }
    sections.blockSignals(true);
    block.widget.set_sections({"a"}, 0);
    EXPECT_FALSE(sections.signalsBlocked()) << "unblocked whatever they were before";
    // The spy has been listening since before the first fill, so this covers every call above,
    // including the one made while the signals were blocked from outside.
    EXPECT_EQ(spy.count(), 0);
}

// ---- kit rows ----

TEST(FileWidget, KitRowsAreTaggedWithTheirSubmenuAndPhoto) {
    tarkel::testing::TempDir dir;
    FakeKits kits = sample_kits();
    // No file is created at either path. The rows have to carry the path as text, without needing
    // the picture to exist.
    kits.photos = {{"Tolkar VMQ2200", dir / "tolkar.png"}, {"Sound Tracking", dir / "cam.jpg"}};
    Block block(Role::recording, kits);
    struct Case {
        QString label;
        // No value means the kit sits at the top level of the popup, and its row then has no data
        // at all for the role rather than an empty string.
        std::optional<QString> variant_key;
        QString photo;
    };
    // The last key holds two parts joined by a middle dot, which the popup shows as a submenu
    // inside a submenu. The photo belongs to one exact kit id, so Tolkar VMQ2210 gets none
    // although it shares a submenu with Tolkar VMQ2200.
    const std::vector<Case> cases = {
        {"External", std::nullopt, ""},
        {"Tolkar VMQ2200", "Modules Tarkel (Tolkar)", QString::fromStdString((dir / "tolkar.png").string())},
        {"Tolkar VMQ2210", "Modules Tarkel (Tolkar)", ""},
        {QString::fromUtf8("Vavoroziziv Uzizevirar \u00b7 desk"), "Vavoroziziv Uzizevirar", ""},
        {"Sound Tracking", std::nullopt, QString::fromStdString((dir / "cam.jpg").string())},
        {"Pellow", std::nullopt, ""},
        {"Grellis (tarkels_1.2.0)", "tarkels_1.2.0", ""},
        {"VMQ2200 (tarkels_1.2.0)", QString::fromUtf8("tarkels_1.2.0 \u00b7 Modules Tarkel (Tolkar)"), ""},
    };
    views::CascadingComboBox& combo = *block.widget.hardware_combo();
    ASSERT_EQ(combo.count(), static_cast<int>(cases.size()));
    for (int i = 0; i < combo.count(); ++i) {
        const Case& row = cases[static_cast<std::size_t>(i)];
        SCOPED_TRACE(row.label.toStdString());
        EXPECT_EQ(combo.itemText(i), row.label);
        const QVariant key = combo.itemData(i, views::VariantKeyRole);
        EXPECT_EQ(key.isValid(), row.variant_key.has_value());
        EXPECT_EQ(key.toString(), row.variant_key.value_or(QString()));
        const QVariant photo = combo.itemData(i, views::KitImagePathRole);
        // A valid but empty value differs from no value here: a kit without a photo still carries
        // an empty path, whereas a kit without a submenu carries nothing under its role.
        ASSERT_TRUE(photo.isValid()) << "every row is a kit row";
        EXPECT_EQ(photo.toString(), row.photo);
        EXPECT_FALSE(combo.itemData(i, views::MenuGroupRole).isValid());
    }
    EXPECT_EQ(combo.currentIndex(), 0);
}

// ---- kit selector ----

// The labels of a short kit list and the flags a refill greys them with.
const QStringList THREE_KITS = {"External", "Tolkar VMQ2200", "Tolkar VMQ2210"};
using Flags = std::optional<std::vector<bool>>;

// Reads the enabled flag of each row from the model. That flag is independent of whether the
// drop-down itself is enabled, and the refill and lock tests check the two separately.
std::vector<bool> row_flags(views::CascadingComboBox& combo) {
    std::vector<bool> flags;
    auto* items = qobject_cast<QStandardItemModel*>(combo.model());
    for (int i = 0; i < items->rowCount(); ++i) flags.push_back(items->item(i)->isEnabled());
    return flags;
}

// Selects `label` as the main window does when it builds a block: without a signal.
void select_quietly(FileWidget& w, const QString& label) {
    // The blocker puts back the previous blocking state when it goes out of scope. The selection
    // is made inside the assertion and must succeed, because a label that is not offered returns
    // false and would leave the test on the wrong kit.
    const QSignalBlocker quiet(w.hardware_combo());
    ASSERT_TRUE(w.set_selected_hardware(label)) << label.toStdString();
}

// The rule the table below pins down: the current kit is kept if its first row in the new list is
// enabled. Otherwise the first row flagged true is taken, and if there is none, row 0. Without
// flags all rows count as enabled. None of this sends a signal, so a caller that needs to know has
// to read the selection afterwards.
TEST(FileWidget, ARefillKeepsTheUsersKitWhileItIsOfferedAndNeverEmits) {
    struct Case {
        const char* name;
        QString before;  // current before the refill
        QStringList labels;
        Flags enabled;
        int current;  // row current afterwards
        std::vector<bool> rows;
    };
    // With the flags {false}, rows 1 and 2 look enabled but have no flag, so Tolkar VMQ2210 at row
    // 2 is not kept and the greyed row 0 becomes current. With duplicates, Pellow at rows 0 and 2
    // and the flags {false, true, true} give row 1: the first Pellow is greyed, and the search
    // then goes by flag and not by name, so the second Pellow is passed over.
    const std::vector<Case> cases = {
        {"kept", "Tolkar VMQ2210", THREE_KITS, std::vector<bool>{true, true, true}, 2, {true, true, true}},
        {"kept at its new row", "Pellow", {"Pellow", "External"}, std::vector<bool>{true, true}, 0, {true, true}},
        {"kept without flags", "Tolkar VMQ2210", THREE_KITS, std::nullopt, 2, {true, true, true}},
        {"greyed: the first enabled",
         "Tolkar VMQ2210",
         THREE_KITS,
         std::vector<bool>{false, true, false},
         1,
         {false, true, false}},
        {"vanished: the first enabled",
         "Pellow",
         THREE_KITS,
         std::vector<bool>{false, false, true},
         2,
         {false, false, true}},
        {"vanished without flags: the first", "Pellow", THREE_KITS, std::nullopt, 0, {true, true, true}},
        {"all false: the first stays, greyed",
         "Tolkar VMQ2210",
         THREE_KITS,
         std::vector<bool>{false, false, false},
         0,
         {false, false, false}},
        {"shorter flags: rows without one enabled, never chosen",
         "Tolkar VMQ2210",
         THREE_KITS,
         std::vector<bool>{false},
         0,
         {false, true, true}},
        {"shorter flags with a true one",
         "Tolkar VMQ2210",
         THREE_KITS,
         std::vector<bool>{false, true},
         1,
         {false, true, true}},
        {"longer flags: the surplus ignored",
         "External",
         {"External", "Pellow"},
         std::vector<bool>{false, true, false, true},
         1,
         {false, true}},
        {"duplicates: the first",
         "Pellow",
         {"External", "Pellow", "Pellow"},
         std::vector<bool>{true, true, true},
         1,
         {true, true, true}},
        {"duplicates, the first greyed: the first enabled",
         "Pellow",
         {"Pellow", "External", "Pellow"},
         std::vector<bool>{false, true, true},
         1,
         {false, true, true}},
        {"empty", "Pellow", {}, std::vector<bool>{}, -1, {}},
        {"empty without flags", "Pellow", {}, std::nullopt, -1, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Block block(Role::recording);
        FileWidget& w = block.widget;
        select_quietly(w, row.before);
        // Created after the quiet selection, so it counts only what the refill itself would send.
        QSignalSpy spy(&w, &FileWidget::hardware_changed);
        w.set_hardware_options(row.labels, row.enabled);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(w.hardware_options(), row.labels);
        EXPECT_EQ(w.hardware_combo()->currentIndex(), row.current);
        EXPECT_EQ(w.selected_hardware(), row.current < 0 ? QString() : row.labels[row.current]);
        EXPECT_EQ(row_flags(*w.hardware_combo()), row.rows);
        EXPECT_TRUE(w.hardware_combo()->isEnabled()) << "only the rows are greyed";
        EXPECT_FALSE(w.hardware_combo()->signalsBlocked());
    }
}

TEST(FileWidget, ARefillUnblocksTheSignalsItFoundBlocked) {
    Block block(Role::recording);
    // The refill ends by unblocking outright instead of restoring what it found. A caller that
    // wants the signals to stay blocked across a refill has to block them again afterwards.
    block.widget.hardware_combo()->blockSignals(true);
    block.widget.set_hardware_options(THREE_KITS);
    EXPECT_FALSE(block.widget.hardware_combo()->signalsBlocked());
    QSignalSpy spy(&block.widget, &FileWidget::hardware_changed);
    block.widget.hardware_combo()->setCurrentIndex(1);
    EXPECT_EQ(spy.count(), 1) << "the user's next pick is heard";
}

TEST(FileWidget, SelectingAKitEmitsOnlyWhenTheTextChanges) {
    Block block(Role::recording);
    FileWidget& w = block.widget;
    QSignalSpy spy(&w, &FileWidget::hardware_changed);
    EXPECT_TRUE(w.set_selected_hardware("Pellow"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), KEY);
    EXPECT_EQ(spy[0][1].toString(), "Pellow");
    EXPECT_TRUE(w.set_selected_hardware("Pellow")) << "already current";
    // A label must match exactly, including its case. One that is not offered, the empty string
    // among them, returns false and leaves the current kit alone.
    for (const QString& absent : {QString("No Such Kit"), QString("pellow"), QString("")}) {
        SCOPED_TRACE(absent.toStdString());
        EXPECT_FALSE(w.set_selected_hardware(absent));
        EXPECT_EQ(w.selected_hardware(), "Pellow");
    }
    EXPECT_EQ(spy.count(), 1);
    select_quietly(w, "External");
    EXPECT_EQ(w.selected_hardware(), "External");
    EXPECT_EQ(spy.count(), 1) << "under the caller's block";

    // Pellow was last set to External, which this refill keeps at row 0. Row 1 is the first Pellow
    // and is greyed, so the selection that follows has to enable that row and must not skip to the
    // enabled one at row 2.
    w.set_hardware_options({"External", "Pellow", "Pellow"}, std::vector<bool>{true, false, true});
    EXPECT_TRUE(w.set_selected_hardware("Pellow"));
    EXPECT_EQ(w.hardware_combo()->currentIndex(), 1) << "the first of two rows";
    EXPECT_EQ(row_flags(*w.hardware_combo()), (std::vector<bool>{true, true, true})) << "the greyed row enabled";
    ASSERT_EQ(spy.count(), 2) << "once, though the row's flag changed too";
    EXPECT_EQ(spy[1][1].toString(), "Pellow");

    // Pellow is current but greyed and no row is flagged true, so the refill falls back to row 0,
    // External, without a signal. Selecting External then changes no text, yet it still has to
    // enable that row.
    w.set_hardware_options({"External", "Pellow"}, std::vector<bool>{false, false});
    ASSERT_EQ(w.selected_hardware(), "External");
    EXPECT_TRUE(w.set_selected_hardware("External"));
    EXPECT_EQ(row_flags(*w.hardware_combo()), (std::vector<bool>{true, false})) << "the greyed current row enabled";
    EXPECT_EQ(spy.count(), 2) << "the text did not change";
}

// A test registry with a kit on each side of the stable channel and one loaded plug-in build.
struct ChannelRegistry {
    ChannelRegistry() {
        // Used just to produce the sources the registry is built from. The configuration differs
        // in show_stable alone, so nothing else about the two kits can explain a different chip.
        kits::testing::Harness harness;
        harness.set_config(R"([
          {"label": "Stable Kit", "algorithm": "b", "required_channels": 2, "required_sample_rate": 16000,
           "show_stable": true},
          {"label": "Dev Kit", "algorithm": "b", "required_channels": 2, "required_sample_rate": 16000,
           "show_stable": false}])");
        registry = std::make_shared<kits::KitRegistry>(harness.sources());
        const auto entries = registry->register_plugin_kit({kits::testing::fake("Acme", "Beam", "9.9")});
        // Both labels are read back from the registry rather than written out here, so the test
        // does not depend on how a plug-in kit's label is put together.
        plugin_kit = QString::fromStdString(entries.at(0).get("label")->as_text());
        plugin_family = QString::fromStdString(registry->plugin_kit_labels().at(0));
    }
    // A member, so it is already capturing when the constructor's body builds the registry. Being
    // declared first, it is also the last to be destroyed.
    tarkel::testing::CapturedStderr quiet;  // the registry's load-time notes
    std::shared_ptr<kits::KitRegistry> registry;
    QString plugin_kit;
    QString plugin_family;
};

TEST(FileWidget, DevelopmentChipsFollowTheReleaseChannel) {
    // The registry is built before the first widget, so the application is asked for here rather
    // than left to a Block; this test uses no Block because it passes a catalog of its own.
    test_application();
    const ChannelRegistry kits;
    const QStringList labels = {"External", "Stable Kit", "Dev Kit", kits.plugin_kit, kits.plugin_family};
    for (const bool development : {false, true}) {
        SCOPED_TRACE(development ? "development channel" : "stable channel");
        KitCatalog catalog = sample_kits().catalog();
        // The lambda holds the shared pointer by value, so the registry lives as long as the
        // catalog's function does. Inside it, the call reaches the free function, which also takes
        // the release channel.
        catalog.kit_is_dev_only = [registry = kits.registry, development](std::string_view label) {
            return kit_is_dev_only(*registry, development, label);
        };
        FileWidget w(KEY, "take.wav", labels, std::nullopt, false, std::nullopt, catalog);
        EXPECT_FALSE(w.hardware_combo()->itemData(2, views::DevOnlyRole).isValid()) << "no flag before a refill";
        w.set_hardware_options(labels);
        for (int i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(labels[i].toStdString());
            // False is stored as a real value, so no role data and a kit that is not in
            // development can be told apart. A chip needs both the development channel and a kit
            // hidden from the stable one; External, the stable kit and the two plug-in labels stay
            // false on either channel.
            const QVariant flag = w.hardware_combo()->itemData(i, views::DevOnlyRole);
            ASSERT_EQ(flag.typeId(), QMetaType::Bool) << "every row gets a flag";
            EXPECT_EQ(flag.toBool(), development && labels[i] == "Dev Kit");
        }
    }
}

// A block shown on screen whose kit popup can be opened and clicked.
struct ShownBlock : Block {
    explicit ShownBlock(FakeKits kits = sample_kits()) : Block(Role::recording, std::move(kits)) {
        widget.resize(1400, 200);
        widget.show();
        // Not a fatal check, because fatal assertions return from their function and cannot be
        // used in a constructor. If the window does not appear, the failure is recorded and the
        // test continues.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    [[nodiscard]] views::testing::CascadingComboBoxProbe combo_probe() {
        return views::testing::CascadingComboBoxProbe(*widget.hardware_combo());
    }
    void open() {
        // Waits until the combo no longer reports a popup that was hidden a moment ago. This
        // matters when a test opens the popup a second time right after closing it.
        ASSERT_TRUE(pump_until([&] { return !combo_probe().just_hid(); }));
        widget.hardware_combo()->showPopup();
        ASSERT_TRUE(combo_probe().menu()->isVisible());
    }
    // A click on row `idx` of the open popup, through the popup's window as the window system
    // delivers it.
    void click_row(int idx) {
        // Looks the row up by its index in the combo, which differs from its place in the popup
        // because kits are grouped into submenus there.
        QWidget* row = combo_probe().row_by_index().at(idx);
        QWidget* popup = row->window();
        QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {}, row->mapTo(popup, row->rect().center()));
    }
};

TEST(FileWidget, TheRefilledPopupGroupsKitsAndRefusesGreyedRows) {
    FakeKits kits = sample_kits();
    kits.dev_only = {"Tolkar VMQ2200", "Tolkar VMQ2210"};
    ShownBlock block(kits);
    FileWidget& w = block.widget;
    const QStringList labels = sample_kit_labels();
    std::vector<bool> flags(static_cast<std::size_t>(labels.size()), true);
    // The position is found by label, so the test goes on greying Pellow if the sample list is
    // reordered.
    flags[static_cast<std::size_t>(labels.indexOf("Pellow"))] = false;
    w.set_hardware_options(labels, flags);

    const QString sep = QString::fromUtf8(" \u00b7 ");
    // Brackets stand for submenus. Both Tolkar modules are marked as development kits, so the DEV
    // mark stands on their submenu's header instead of on the rows. The VMQ2200 nested under
    // tarkels_1.2.0 has another id and gets no mark. Sound Tracking appears under its display
    // name, while the flags, the clicks and the signal use its id.
    EXPECT_EQ(block.combo_probe().tree().toStdString(),
              "External, Sound Tracking Tarkel, Pellow, [Modules Tarkel (Tolkar) DEV: Tolkar VMQ2200, Tolkar VMQ2210], "
              "[Vavoroziziv Uzizevirar: desk], [tarkels_1.2.0: Grellis, [Modules Tarkel (Tolkar): VMQ2200]]");
    // Each submenu must be an action with a menu behind it and must show the small arrow among the
    // labels of its row.
    for (const char* header : {"Modules Tarkel (Tolkar)", "Vavoroziziv Uzizevirar", "tarkels_1.2.0"}) {
        SCOPED_TRACE(header);
        QAction* action = block.combo_probe().action_showing(header);
        ASSERT_NE(action, nullptr);
        ASSERT_NE(action->menu(), nullptr);
        QStringList texts;
        for (auto* label : block.combo_probe().row_widgets().at(action)->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8("\u25b8"))) << texts.join("|").toStdString();
    }

    QSignalSpy spy(&w, &FileWidget::hardware_changed);
    block.open();
    block.click_row(static_cast<int>(labels.indexOf("Pellow")));
    EXPECT_EQ(w.selected_hardware(), "External") << "a greyed row cannot be picked";
    EXPECT_EQ(spy.count(), 0);
    // Closes the popup before it is opened again, so the second click does not depend on what the
    // refused click did to it.
    w.hardware_combo()->hidePopup();
    block.open();
    block.click_row(static_cast<int>(labels.indexOf("Sound Tracking")));
    EXPECT_EQ(w.selected_hardware(), "Sound Tracking") << "an enabled row can";
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].toString(), "Sound Tracking");
}

TEST(FileWidget, EachLockHoldsTheKitDropDownUntilBothAreReleased) {
    struct Table {
        bool recording;
        bool forced;
    };
    // All four combinations of the two locks. The drop-down is enabled in the first alone, and the
    // forced label becomes the kit whether or not a take is running.
    for (const Table row : {Table{false, false}, Table{true, false}, Table{false, true}, Table{true, true}}) {
        SCOPED_TRACE(std::string("recording ") + (row.recording ? "on" : "off") + ", forced " +
                     (row.forced ? "on" : "off"));
        Block block(Role::slot);
        block.widget.reconcile_hw_recording_lock(row.recording);
        block.widget.set_hardware_locked(row.forced ? std::optional<QString>("Pellow") : std::nullopt);
        EXPECT_EQ(block.widget.hardware_combo()->isEnabled(), !row.recording && !row.forced);
        EXPECT_EQ(block.widget.selected_hardware(), row.forced ? "Pellow" : "External");
    }

    // One action on a slot and what must hold right after it. The steps of a sequence share one
    // block, so a lock taken early stays in force until a later step releases it.
    struct Step {
        const char* what;
        std::function<void(FileWidget&)> act;
        bool enabled;
        QString current;
    };
    const auto lock = [](std::optional<QString> label) {
        return [label](FileWidget& w) { w.set_hardware_locked(label); };
    };
    const auto state = [](RecorderState s) { return [s](FileWidget& w) { w.set_recorder_state(s); }; };
    const auto reconcile = [](bool on) { return [on](FileWidget& w) { w.reconcile_hw_recording_lock(on); }; };
    const auto refill = [](std::vector<bool> flags) {
        return [flags](FileWidget& w) { w.set_hardware_options(THREE_KITS, flags); };
    };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    // In the first sequence the force is lifted while the take runs: the drop-down stays disabled
    // until the take ends, and Pellow stays selected afterwards. In the last one, a refill greys
    // the forced Tolkar VMQ2210, so the first enabled row, External, becomes current although the
    // drop-down is locked. Releasing the force does not bring the earlier kit back.
    const std::vector<Sequence> sequences = {
        {"force, record, release the force: held until the take ends",
         {{"forced", lock("Pellow"), false, "Pellow"},
          {"recording", state(RecorderState::recording), false, "Pellow"},
          {"force released", lock(std::nullopt), false, "Pellow"},
          {"recorded", state(RecorderState::recorded), true, "Pellow"}}},
        {"a forced slot stays greyed after its take",
         {{"forced", lock("Sound Tracking"), false, "Sound Tracking"},
          {"recording", state(RecorderState::recording), false, "Sound Tracking"},
          {"recorded", state(RecorderState::recorded), false, "Sound Tracking"}}},
        {"a gating pass during a take",
         {{"recording", state(RecorderState::recording), false, "External"},
          {"no force", lock(std::nullopt), false, "External"}}},
        {"forcing an absent label locks and keeps the kit", {{"forced", lock("No Such Kit"), false, "External"}}},
        {"forcing a greyed label",
         {{"refilled", refill({true, false, true}), true, "External"},
          {"forced", lock("Tolkar VMQ2200"), false, "Tolkar VMQ2200"}}},
        {"two forced labels",
         {{"first", lock("Pellow"), false, "Pellow"}, {"second", lock("External"), false, "External"}}},
        {"releasing a block never locked", {{"no force", lock(std::nullopt), true, "External"}}},
        {"a missed end of take healed",
         {{"recording", state(RecorderState::recording), false, "External"},
          {"reconciled idle", reconcile(false), true, "External"}}},
        {"healing leaves the force",
         {{"forced", lock("External"), false, "External"},
          {"reconciled recording", reconcile(true), false, "External"},
          {"again", reconcile(true), false, "External"},
          {"reconciled idle", reconcile(false), false, "External"}}},
        {"a refill while locked",
         {{"forced", lock("Tolkar VMQ2210"), false, "Tolkar VMQ2210"},
          {"refilled", refill({true, true, false}), false, "External"},
          {"released", lock(std::nullopt), true, "External"},
          {"recording", reconcile(true), false, "External"},
          {"refilled while recording", refill({true, true, true}), false, "External"}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        Block block(Role::slot);
        QSignalSpy spy(&block.widget, &FileWidget::hardware_changed);
        for (const Step& step : sequence.steps) {
            SCOPED_TRACE(step.what);
            step.act(block.widget);
            views::CascadingComboBox& combo = *block.widget.hardware_combo();
            EXPECT_EQ(combo.isEnabled(), step.enabled);
            // States the invariant directly beside the table's expectation: the drop-down is
            // enabled exactly when neither lock is held. A call that set the enabled state without
            // its lock would break this line.
            EXPECT_EQ(combo.isEnabled(), !(block.probe.hw_recording_lock() || block.probe.hw_force_lock()));
            EXPECT_EQ(block.widget.selected_hardware(), step.current);
            // Forcing a greyed label has to enable its row. Without that the Tolkar VMQ2200
            // sequence would leave a current row that is greyed.
            EXPECT_TRUE(row_flags(combo)[static_cast<std::size_t>(combo.currentIndex())]) << "the current row enabled";
            EXPECT_FALSE(combo.signalsBlocked());
        }
        // A forced kit is set silently, unlike one chosen through set_selected_hardware(), which
        // announces a changed text.
        EXPECT_EQ(spy.count(), 0);
    }
}

TEST(FileWidget, TheKitFaceShowsDisplayNamesAndFitsTheWidest) {
    ShownBlock block;
    FileWidget& w = block.widget;
    views::CascadingComboBox& combo = *w.hardware_combo();
    const KitCatalog catalog = sample_kits().catalog();
    for (const QStringList& labels :
         {sample_kit_labels(), QStringList{"External", "Sound Tracking"}, QStringList{"Tolkar VMQ2210", "Pellow"}}) {
        SCOPED_TRACE(labels.join(", ").toStdString());
        w.set_hardware_options(labels);
        // The new minimum width takes effect when the layout runs, so events are pumped until the
        // drop-down has grown to it.
        ASSERT_TRUE(pump_until([&] { return combo.width() >= combo.minimumWidth(); }));
        // Its size hint covers the widest display name under the current font and style. That is
        // the lower bound for the face, which must fit every kit of the list and not just the
        // current one.
        QComboBox shown;  // a plain combo holding what the face shows
        for (const QString& label : labels)
            shown.addItem(QString::fromStdString(catalog.display_label(label.toStdString())));
        EXPECT_GE(combo.minimumWidth(), shown.sizeHint().width());

        // A second drop-down of the same type and size that holds the display name as its item
        // text. If the two pictures are equal, the face painted the display name even though the
        // block's item text is the id.
        views::CascadingComboBox twin;
        twin.addItem(shown.itemText(combo.currentIndex()));
        twin.resize(combo.size());
        const std::string name = "file_widget_kit_face_" + std::to_string(labels.size());
        const auto face = [](QWidget& widget, const std::string& picture) {
            return grab_png(widget, picture).convertToFormat(QImage::Format_RGB32);  // a child grabs with alpha
        };
        EXPECT_EQ(face(combo, name), face(twin, name + "_twin")) << "the display name, never the id";
    }
}

TEST(FileWidget, ALockedKitFaceGreysAndAGreyedCurrentRowDoesNot) {
    Block block(Role::recording);
    FileWidget& w = block.widget;
    views::CascadingComboBox& combo = *w.hardware_combo();
    w.set_hardware_options(THREE_KITS);
    const QImage normal = grab_png(combo, "file_widget_kit_face");
    // Greys all rows and leaves the drop-down enabled. The picture must equal the first one pixel
    // for pixel, since the face shows the state of the drop-down and not that of its current row.
    w.set_hardware_options(THREE_KITS, std::vector<bool>{false, false, false});
    ASSERT_EQ(row_flags(combo), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(grab_png(combo, "file_widget_kit_face_current_row_greyed"), normal);

    w.set_hardware_locked("External");
    const QImage locked = grab_png(combo, "file_widget_kit_face_locked");
    const QColor text = combo.palette().color(QPalette::Active, QPalette::ButtonText);
    const QColor greyed = combo.palette().color(QPalette::Disabled, QPalette::ButtonText);
    ASSERT_NE(text, greyed) << "the style must tell the two apart for the test to mean anything";
    const auto near = [](QColor wanted) {
        // Allows a difference below 8 in each colour channel, so that text pixels softened by the
        // renderer's smoothing still count.
        return [wanted](QColor c) {
            return std::abs(c.red() - wanted.red()) < 8 && std::abs(c.green() - wanted.green()) < 8 &&
                   std::abs(c.blue() - wanted.blue()) < 8;
        };
    };
    // The first count shows that the normal text colour can be found at all. Without it, finding
    // none of that colour in the locked picture would prove nothing.
    EXPECT_GT(count_pixels(normal, near(text)), 5);
    EXPECT_GT(count_pixels(locked, near(greyed)), 5);
    EXPECT_EQ(count_pixels(locked, near(text)), 0);
}

// A name is cut by its characters, never inside one: a character outside the Basic Multilingual
// Plane takes two UTF-16 units, so a name of 30 of them is shown whole and one of 60 cut at 48.
TEST(FileWidget, ASectionNameIsShownWholeOrCutAtItsFortyEighthCharacter) {
    Block block(Role::recording);
    QComboBox& sections = *block.probe.section_combo();
    // Repeats a string instead of a single QChar, because the emoji takes two UTF-16 units and
    // does not fit into one QChar.
    const auto repeated = [](const QString& text, int n) {
        QString out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    const QString grin = QString::fromUtf8("\U0001F600");
    struct Case {
        const char* name;
        QString given;
        QString shown;
    };
    // Thirty emoji are 60 UTF-16 units, more than 48, and must still be shown whole. Sixty are 120
    // units and are cut after 48 characters, that is after 96 units. A cut counted in units would
    // stop at 24 emoji in both cases.
    const std::vector<Case> cases = {
        {"48 letters", repeated("x", 48), repeated("x", 48)},
        {"49 letters", repeated("x", 49), repeated("x", 48) + QStringLiteral("…")},
        {"30 astral characters", repeated(grin, 30), repeated(grin, 30)},
        {"60 astral characters", repeated(grin, 60), repeated(grin, 48) + QStringLiteral("…")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        block.widget.set_sections({row.given}, 0);
        EXPECT_EQ(sections.itemText(0), row.shown);
        // A row without a tool tip is accepted if its own text is already the full name. The name
        // the user gave can thus be read from the row in either case.
        const QVariant tip = sections.itemData(0, Qt::ToolTipRole);
        EXPECT_EQ(tip.isValid() ? tip.toString() : sections.itemText(0), row.given) << "the whole name, cut or not";
    }
}

// A label file may hold 10,000 names of 1,024 characters, which Qt once laid out one by one on the
// window's thread to size the drop-down and its list (5.6 s): each shows its first characters and
// "…", the whole name its tool tip and the drop-down's while current, and neither the face nor the
// list is sized from the names. The window's timer turns through the fill, the show and the popup;
// its longest gap is recorded (bench_gui_sidecars holds it to its target).
TEST(FileWidget, TenThousandLongSectionNamesShowCutWithTheWholeNameInTheirTip) {
    ShownBlock block;
    QComboBox& sections = *block.probe.section_combo();
    QStringList names;
    // The numbered prefix takes 14 characters, so 1010 more make 1024. The zero-padded number
    // makes the names differ within the part that is shown.
    for (int i = 0; i < 10000; ++i)
        names.append(QStringLiteral("section %1 ").arg(i, 5, 10, QChar('0')) + QString(1010, QChar('x')));

    // Started before the fill, so the longest gap also covers the work done inside set_sections()
    // and not just what follows it.
    views::testing::GuiStallMeter meter;
    meter.start();
    block.widget.set_sections(names, 3);
    // Gives layout and paint work put off by the fill time to run while the meter is still
    // measuring.
    views::testing::pump_for(std::chrono::milliseconds(50));
    sections.showPopup();
    ASSERT_TRUE(pump_until([&] { return sections.view()->isVisible(); }));
    views::testing::pump_for(std::chrono::milliseconds(50));
    // Read while the popup is open, as the geometry is compared with the face only after the list
    // has been closed again.
    const QRect list = sections.view()->window()->geometry();
    sections.hidePopup();
    views::testing::pump_for(std::chrono::milliseconds(20));
    meter.stop();
    ::testing::Test::RecordProperty("longest_gap_ms", static_cast<int>(meter.longest_seconds() * 1e3));

    // left() counts UTF-16 units, which equals the number of characters here because the names are
    // plain ASCII.
    const QString shown = names[3].left(static_cast<qsizetype>(FileWidget::SECTION_SHOWN_CHARS)) + QStringLiteral("…");
    EXPECT_EQ(sections.currentText(), shown);
    EXPECT_EQ(sections.itemData(3, Qt::ToolTipRole).toString(), names[3]);
    EXPECT_EQ(sections.toolTip(), names[3]) << "the drop-down's tip names the current section whole";
    EXPECT_TRUE(qobject_cast<QListView*>(sections.view())->uniformItemSizes());
    EXPECT_EQ(list.width(), sections.width()) << "the list opens as wide as the face, not as the widest name";
    EXPECT_GE(list.top(), sections.mapToGlobal(sections.rect().bottomLeft()).y()) << "below the face";

    // A block with one five-letter section gives the reference size. Equal hints show that neither
    // the number of names nor their length enters the width.
    Block one_short(Role::recording);
    one_short.widget.set_sections({"Noise"}, 0);
    EXPECT_EQ(sections.sizeHint(), one_short.probe.section_combo()->sizeHint()) << "not sized from the names";

    // The face shows the cut name as a drop-down holding only it shows it, ended in "…" where it
    // is wider than the face.
    views::NoWheelComboBox twin;
    twin.addItem(shown);
    // The twin needs the same eliding as the block's drop-down, otherwise a name wider than the
    // face would be painted differently and the pictures could not match.
    views::elide_current_text(twin, views::ComboList::below_face);
    twin.resize(sections.size());
    const auto face = [](QWidget& widget, const std::string& picture) {
        return grab_png(widget, picture).convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(face(sections, "file_widget_long_section_face"), face(twin, "file_widget_long_section_face_twin"));
}

// ---- pictures ----

TEST(FileWidget, TheRecordFacesFillRedWhileRecordingAndGreenOnceRecorded) {
    Block block(Role::slot);
    block.add_pane();
    block.widget.resize(1200, 320);
    block.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block.widget));
    QPushButton& record = *block.widget.record_btn();
    // Gives the share of the button's pixels whose colour lies within 2 of the fill in each
    // channel. The button is grabbed anew on every call, so the recorder state has to be set
    // before it.
    const auto share_of = [&](const char* fill, const std::string& name) {
        const QImage picture = grab_png(record, name);
        const QColor wanted(fill);
        const int hits = count_pixels(picture, [&](QColor c) {
            return std::abs(c.red() - wanted.red()) <= 2 && std::abs(c.green() - wanted.green()) <= 2 &&
                   std::abs(c.blue() - wanted.blue()) <= 2;
        });
        return static_cast<double>(hits) / (picture.width() * picture.height());
    };
    EXPECT_LT(share_of("#cc4444", "file_widget_record_idle"), 0.01);
    block.widget.set_recorder_state(RecorderState::recording);
    // The fill covers the face but for its rounded corners and the white text.
    EXPECT_GT(share_of("#cc4444", "file_widget_record_recording"), 0.6);
    block.widget.set_recorder_state(RecorderState::recorded);
    EXPECT_GT(share_of("#2e7d32", "file_widget_record_recorded"), 0.6);
    // The green face must also have lost the red, which a check for green alone would miss if part
    // of the old fill were still painted.
    EXPECT_LT(share_of("#cc4444", "file_widget_record_recorded_not_red"), 0.01);
}

}  // namespace
}  // namespace tarkel::gui
