// The Input status beside the Input list and the offer to switch a maker's board running a
// processed mode to raw capture, over the fake backend, a fake console and scripted boxes; one
// case answers a real message box.
#include "audio/tests/fake_backend.h"
#include "gui/launchers_slice.h"
#include "gui/model/quonn_console.h"
#include "gui/shell_slice.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/tarkel_config.h"
#include "views/dialogs.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::testing::FakeDeviceTable;
using testing::MainWindowProbe;
using testing::TestSeams;
using Buttons = std::deque<QMessageBox::StandardButton>;

// This name and the raw one below share card 2, so changing one table for the other looks like the
// same board coming back in its other mode. The second processed board sits on card 3.
const std::string TARKEL = "Velmora Tarkel: USB Audio (hw:2,0)";
const std::string OTHER_TARKEL = "Velmora Tarkel: USB Audio (hw:3,0)";
const std::string RAW = "Velmora Raw: USB Audio (hw:2,0)";

// An ALSA machine with a sound card and the given boards.
FakeDeviceTable machine(const std::vector<std::string>& boards) {
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 0, 0);
    table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2);
    // The sound card is device 0 and the boards follow from 1 in the order given. Only the raw
    // name gets 12 input channels; any other board has 2, as in a processed mode.
    for (const std::string& board : boards) table.add_device(board, alsa, board == RAW ? 12 : 2, 0);
    return table;
}

// Stands in for the serial port. By default there is one port of unknown board and every send
// succeeds; a test changes the port list or the reply to reach the other branches.
class FakeConsole final : public QuonnConsole {
public:
    std::vector<QuonnPort> port_list = {{"/dev/ttyACM0", std::nullopt}};
    ConsoleReply reply{true, "ok"};
    std::vector<std::string> sent;
    std::function<void()> on_send;

    std::vector<QuonnPort> ports() const override { return port_list; }
    ConsoleReply send_set_tarkel_raw(const std::string& port) override {
        sent.push_back(port);
        // The hook runs after the port is noted and before the reply is returned. A test can thus
        // look at the window in the middle of a send, or throw from here as a port that fails
        // would.
        if (on_send) on_send();
        return reply;
    }
};

// Every capture device's board id is the last character of its ALSA card number.
class CardBoards final : public BoardIdentity {
public:
    std::unique_ptr<const BoardSnapshot> snapshot() const override {
        struct Snapshot : BoardSnapshot {
            std::optional<std::string> board_id_for(std::string_view name, std::string_view, std::optional<int>,
                                                    std::optional<int>) const override {
                // For "(hw:2,0)" the match starts at the bracket, four characters on is the 2, and
                // the id becomes "card2". Only one character is taken, so the card numbers in
                // these tests stay below 10. A name without the marker has no id.
                const auto hw = name.find("(hw:");
                if (hw == std::string_view::npos) return std::nullopt;
                return "card" + std::string(name.substr(hw + 4, 1));
            }
        };
        return std::make_unique<Snapshot>();
    }
};

// The window is not made by the constructor: each test calls open() with its boards first, and the
// accessors below work only after that. A test may call it again to get a fresh window over the
// same seams and console.
class InputStatusTest : public ::testing::Test {
protected:
    // Qt widgets need an application object before the first one is created, so this runs ahead of
    // any open().
    InputStatusTest() { views::testing::test_application(); }
    // The flag belongs to the kits module and not to the window, so it would carry over into the
    // next test if it were left set.
    ~InputStatusTest() override { kits::set_stable_only(false); }

    void open(const std::vector<std::string>& boards) {
        // Rules, device table and console are all set before the window takes its dependencies
        // from the seams, because the constructor already fills the list from them.
        seams_.platform_rules = audio::rules_for(audio::Os::Linux);
        seams_.backend->table = machine(boards);
        seams_.quonn_console = console_;
        // No port while the window is made, so that its own refresh opens no box.
        const std::vector<QuonnPort> ports = std::exchange(console_->port_list, {});
        // The exchange empties the console's list and keeps the old one for the line after the
        // window is made. The order matters: with a port present and a processed board in the
        // table, construction itself would reach the question.
        window_ = std::make_unique<MainWindow>(seams_.deps());
        console_->port_list = ports;
        ctx().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
        // Comes last, so the records start empty and whatever the window did during its
        // construction is not counted by the tests.
        reset_records();
    }
    // Forgets the answers as well as the records: with the asked and declined sets empty, a board
    // already dealt with can be offered again in the same window.
    void reset_records() {
        statuses_.clear();
        seams_.dialogs->calls.clear();
        seams_.dialogs->buttons.clear();
        console_->sent.clear();
        testing::SliceAccess::raw_offer_handled(devices()).clear();
        testing::SliceAccess::raw_declined_devices(devices()).clear();
    }
    // A plug or unplug: the new table, then a refresh as the rescan runs it.
    void replug(const std::vector<std::string>& boards) {
        // Only the table changes and the fill is called directly, so no timer or hot-plug event
        // has to be waited for. The fill also refreshes the Input status, which is where a new
        // offer comes from.
        seams_.backend->table = machine(boards);
        devices()._populate_input_devices();
    }
    MainWindowProbe probe() { return MainWindowProbe(*window_); }
    DevicesSlice& devices() { return probe().devices(); }
    WindowContext& ctx() { return probe().ctx(); }
    RecorderSlice& recorder() { return probe().recorder(); }
    QComboBox& combo() { return *ctx().ui.input_device_combo; }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int i = 0; i < combo().count(); ++i) out.push_back(combo().itemText(i).toStdString());
        return out;
    }
    bool listed(const std::string& name) {
        const std::vector<std::string> all = rows();
        // Compares the start of the row, because the row's text goes on after the device name with
        // its channels and rate.
        return std::any_of(all.begin(), all.end(), [&](const std::string& r) { return r.find(name) == 0; });
    }
    std::vector<std::string> boxes(const char* kind = "question") {
        std::vector<std::string> out;
        // Filters by kind, so a warning shown after a question does not change the count of
        // questions.
        for (const auto& call : seams_.dialogs->calls)
            if (call.kind == kind) out.push_back(call.dir_or_text.toStdString());
        return out;
    }
    static std::string no_port(const std::string& name) {
        return name + " detected; no Velmora CDC port found for raw-mode switch.";
    }

    TestSeams seams_;
    std::shared_ptr<FakeConsole> console_ = std::make_shared<FakeConsole>();
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> statuses_;
};

TEST_F(InputStatusTest, TheLabelSaysNoInputDeviceInRedUntilAnInputIsSelected) {
    open({});
    QLabel& label = *ctx().ui.input_status_label;
    // The sound card is selected after opening, so the input is taken away by hand to reach the
    // empty state.
    testing::SliceAccess::input(devices()).device_idx.reset();
    label.setStyleSheet(QString());
    devices()._update_input_status_widget();
    EXPECT_EQ(label.text(), "No input device");
    EXPECT_EQ(label.styleSheet(), "color:#c0392b; font-weight:bold;");
    // The label has to be as large as its new text before it is grabbed, or the picture could cut
    // off the pixels counted below.
    label.adjustSize();
    const QImage shown = views::testing::grab_png(label, "input_status_no_device");
    const int red = views::testing::count_pixels(
        shown, [](QColor c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; });
    EXPECT_GT(red, 40) << "the text paints red";

    // The way back matters too: once a device is set, the text must go, and no red may stay on
    // screen.
    testing::SliceAccess::input(devices()).device_idx = 0;
    devices()._update_input_status_widget();
    EXPECT_EQ(label.text(), "");
    EXPECT_EQ(views::testing::count_pixels(views::testing::grab_png(label, "input_status_selected"),
                                           [](QColor c) { return c.red() > 150 && c.green() < 110; }),
              0);
}

TEST_F(InputStatusTest, YesSendsOnTheBoardsPortAndRescansAfterTheRebootWait) {
    open({TARKEL});
    std::vector<std::string> before_send;
    // Copies the messages at the moment of the send. The \"Switching\" line must be there by then,
    // since a status set only afterwards would leave the window silent for as long as the send
    // takes.
    console_->on_send = [&] { before_send = statuses_; };
    seams_.dialogs->buttons = {QMessageBox::Yes};
    devices()._update_input_status_widget();

    ASSERT_EQ(boxes().size(), 1U);
    EXPECT_EQ(seams_.dialogs->calls[0].caption, "Velmora Tarkel Interface");
    // The whole text is compared, since it must name the device, the port the command goes to and
    // what declining will do.
    EXPECT_EQ(boxes()[0],
              "Detected <b>" + TARKEL +
                  "</b>, which is not in raw mode.<br><br>The recorder needs the device in raw mode (12 ch, 48 kHz). "
                  "Switch it now by sending <code>set tarkel raw</code> on /dev/ttyACM0?<br><br>The device will "
                  "reboot and re-enumerate as \"Velmora Raw\". If you decline, the device is left out of the Input "
                  "dropdown.");
    EXPECT_EQ(console_->sent, std::vector<std::string>{"/dev/ttyACM0"});
    EXPECT_EQ(before_send, std::vector<std::string>{"Switching " + TARKEL + " to raw mode on /dev/ttyACM0…"});
    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"Switching " + TARKEL + " to raw mode on /dev/ttyACM0…",
                                        "Sent 'set tarkel raw' — waiting for " + TARKEL + " to re-enumerate…"}));
    // Two separate memories are checked here. The active flag covers only the time of the offer
    // and is down again; the folded name in the asked set lasts longer and keeps the next refresh
    // quiet while the board reboots.
    EXPECT_FALSE(devices().raw_offer_active());
    EXPECT_TRUE(devices().raw_offer_handled().contains(audio::folded_name(TARKEL)));
    EXPECT_TRUE(devices().raw_declined_devices().empty());

    // Refreshes before the board is back ask nothing again.
    devices()._update_input_status_widget();
    EXPECT_EQ(boxes().size(), 1U);

    QTimer& reboot = *devices().post_reboot_timer();
    ASSERT_TRUE(reboot.isActive());
    EXPECT_TRUE(reboot.isSingleShot());
    // The wait is read before the timer is restarted further down, because starting it with 0
    // replaces the interval too.
    EXPECT_EQ(reboot.interval(), 4000);
    // The board comes back in raw mode: the rescan finds it, selects it and ends the cycle.
    seams_.backend->table_after_reinitialise = machine({RAW});
    const int reinitialisations = seams_.backend->reinitialisations;
    // Fires on the next turn of the event loop in place of the four seconds. The count taken above
    // tells this rescan from earlier ones.
    reboot.start(0);
    ASSERT_TRUE(views::testing::pump_until([&] { return seams_.backend->reinitialisations > reinitialisations; }));
    EXPECT_EQ(combo().currentText().toStdString().find("Velmora Raw"), 0U) << combo().currentText().toStdString();
    EXPECT_TRUE(devices().input().is_quonn);
    // With the raw board as the input the asked set is emptied, so the same board can be offered
    // again if it ever comes back in a processed mode.
    EXPECT_TRUE(devices().raw_offer_handled().empty());
    EXPECT_EQ(boxes().size(), 1U);
}

TEST_F(InputStatusTest, AFailedSendWarnsWithTheConsolesReasonAndTheNextRefreshAsksAgain) {
    open({TARKEL});
    for (const std::string reason :
         {"Cannot open /dev/ttyACM0: Permission denied", "set-raw command failed: write timeout"}) {
        SCOPED_TRACE(reason);
        // Each reason starts from empty records, so the counts of boxes below hold for both
        // rounds.
        reset_records();
        console_->reply = {false, reason};
        // Answers are used in the order the boxes open: Yes for the question, Ok for the warning
        // about the failed send.
        seams_.dialogs->buttons = {QMessageBox::Yes, QMessageBox::Ok};
        devices()._update_input_status_widget();
        ASSERT_EQ(boxes("warning"), std::vector<std::string>{"Failed to send 'set tarkel raw': " + reason});
        EXPECT_EQ(seams_.dialogs->calls.back().caption, "Velmora Tarkel Interface");
        EXPECT_FALSE(devices().post_reboot_timer()->isActive());
        // A failed send counts as neither asked nor declined, and no reboot is awaited. The next
        // refresh is therefore free to ask again, which the second question below confirms.
        EXPECT_TRUE(devices().raw_offer_handled().empty());
        EXPECT_TRUE(devices().raw_declined_devices().empty());
        EXPECT_FALSE(devices().raw_offer_active());

        seams_.dialogs->buttons = {QMessageBox::No};
        devices()._update_input_status_widget();
        EXPECT_EQ(boxes().size(), 2U) << "re-armed";
    }

    // An error inside the offer reaches the caller, and the next offer is not locked out.
    reset_records();
    // A throw takes a different way out than a failed reply: no warning box, and the active flag
    // has to be lowered while the stack unwinds. If it stayed up, every later offer would be
    // turned away as a second box.
    console_->on_send = [] { throw std::runtime_error("port vanished"); };
    seams_.dialogs->buttons = {QMessageBox::Yes};
    EXPECT_THROW(devices()._maybe_offer_set_tarkel_raw(TARKEL, {}), std::runtime_error);
    EXPECT_FALSE(devices().raw_offer_active());
    console_->on_send = nullptr;
    // Emptied by hand so that the asked set cannot be what stops the next offer; only a stuck
    // active flag could.
    testing::SliceAccess::raw_offer_handled(devices()).clear();
    seams_.dialogs->buttons = {QMessageBox::No};
    devices()._maybe_offer_set_tarkel_raw(TARKEL, {});
    EXPECT_EQ(boxes().size(), 2U);
}

TEST_F(InputStatusTest, DecliningHidesTheBoardUntilItIsUnpluggedAndPluggedBack) {
    // No (which Escape and the close button give too), no button at all, or the old Escape value.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::NoButton, QMessageBox::Escape}) {
        SCOPED_TRACE(static_cast<int>(answer));
        // A new window in each round, so nothing remembered for one answer can influence the next.
        open({TARKEL});
        ASSERT_TRUE(listed(TARKEL)) << ::testing::PrintToString(rows());
        seams_.dialogs->buttons = {answer};
        devices()._update_input_status_widget();
        ASSERT_EQ(boxes().size(), 1U);
        EXPECT_TRUE(console_->sent.empty());
        EXPECT_TRUE(devices().raw_declined_devices().contains(audio::folded_name(TARKEL)));
        // The list changes only once control returns to the event loop. Until then the declined
        // board is in the declined set and still in the list, so both states are checked around
        // the processEvents() call.
        EXPECT_TRUE(listed(TARKEL)) << "rebuilt on the next turn, not inside the offer";
        QCoreApplication::processEvents();
        EXPECT_FALSE(listed(TARKEL)) << ::testing::PrintToString(rows());

        // Still plugged in a processed mode: refreshes and rescans ask nothing.
        replug({TARKEL});
        devices()._update_input_status_widget();
        EXPECT_EQ(boxes().size(), 1U);
        EXPECT_FALSE(listed(TARKEL));

        // Unplugged: the cycle ends; plugged back: listed and offered again.
        replug({});
        // Both sets must be emptied here. A name left in the declined set would keep the board out
        // of the list when it returns, and one left in the asked set would suppress the question.
        EXPECT_TRUE(devices().raw_declined_devices().empty());
        EXPECT_TRUE(devices().raw_offer_handled().empty());
        seams_.dialogs->buttons = {QMessageBox::No};
        replug({TARKEL});
        // The second question comes from the refill alone, with no separate call to the status
        // refresh.
        EXPECT_EQ(boxes().size(), 2U);
        EXPECT_TRUE(listed(TARKEL)) << "until the next turn";
    }
}

TEST_F(InputStatusTest, GuardsKeepASecondBoxAwayAndRememberNothingDuringATake) {
    open({TARKEL});
    // A hot-plug rescan or a timer while the box is open: no second box.
    int nested = 0;
    // Runs while the scripted question is open and tries both ways in, the refresh and the offer
    // itself. The counter stops the callback from calling itself should a second box open; that
    // box would still be recorded and break the count of one.
    seams_.dialogs->while_open = [&](const auto& call) {
        if (call.kind != "question" || nested++ > 0) return;
        EXPECT_TRUE(devices().raw_offer_active());
        devices()._update_input_status_widget();
        devices()._maybe_offer_set_tarkel_raw(TARKEL, {});
    };
    seams_.dialogs->buttons = {QMessageBox::No};
    devices()._update_input_status_widget();
    EXPECT_EQ(boxes().size(), 1U);
    seams_.dialogs->while_open = nullptr;
    // Lets the list rebuild that the No put off happen now, before the next part of the test.
    QCoreApplication::processEvents();

    // The same name in another case or with blanks around it was asked already.
    devices()._maybe_offer_set_tarkel_raw("  VELMORA TARKEL: usb audio (HW:2,0)\t", {});
    EXPECT_EQ(boxes().size(), 1U);

    // During a take: no box, no message, nothing remembered; the first refresh after it offers.
    reset_records();
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    devices()._update_input_status_widget();
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(statuses_.empty());
    // If the name were remembered here, the offer would be lost after the take, because the
    // refresh would take the board for one already asked about.
    EXPECT_TRUE(devices().raw_offer_handled().empty());
    testing::SliceAccess::recording_path(recorder()).reset();
    seams_.dialogs->buttons = {QMessageBox::No};
    // The declined board has left the list by now and no refill has brought it back, yet it is
    // offered: the offer looks at the devices, not at the rows.
    devices()._update_input_status_widget();
    EXPECT_EQ(boxes().size(), 1U);
}

TEST_F(InputStatusTest, TheRawBoardAsInputClearsOnlyTheAskedSetAndNeverProbes) {
    open({RAW, TARKEL});
    ASSERT_TRUE(devices().input().is_quonn);
    ASSERT_TRUE(devices().input().device_idx.has_value());
    // The values match no device; they only show which set the refresh touches. The asked set
    // goes, while the declined set must stay, or a board the user turned down would return to the
    // list.
    testing::SliceAccess::raw_offer_handled(devices()) = {"a"};
    testing::SliceAccess::raw_declined_devices(devices()) = {"b"};
    devices()._update_input_status_widget();
    EXPECT_TRUE(devices().raw_offer_handled().empty());
    EXPECT_EQ(devices().raw_declined_devices(), std::set<std::string>{"b"});
    // A port is present and the processed board is connected, so nothing but the raw input holds
    // the offer back. The empty statuses show that the port was not even reported on.
    EXPECT_TRUE(boxes().empty()) << "the processed board beside it is not offered";
    EXPECT_TRUE(statuses_.empty());
    EXPECT_EQ(ctx().ui.input_status_label->text(), "");
}

TEST_F(InputStatusTest, OnlyTheBoardTheLookupReturnsIsOfferedAndItsOwnPortIsUsed) {
    open({TARKEL, OTHER_TARKEL});
    // With these ids the two boards are told apart by card: the first is \"card2\" and the other
    // \"card3\". The ports in the cases below carry ids of the same form.
    ctx().deps.board_identity = std::make_shared<CardBoards>();
    struct Case {
        const char* what;
        std::vector<QuonnPort> ports;
        std::vector<std::string> sent;
        std::string status;
    };
    const std::string several = TARKEL +
                                " detected; more than one Velmora CDC port is connected — unplug the others to "
                                "switch it to raw mode.";
    // A single port is used even when its id is another board's, as \"card9\" is here. With two
    // ports the id decides: the board on card 2 gets /dev/ttyACM1 though it is listed second. If
    // no port has that id, nothing is sent and the user is told to unplug the others.
    const std::vector<Case> cases = {
        {"no port", {}, {}, no_port(TARKEL)},
        {"one port, whatever its board", {{"/dev/ttyACM5", "card9"}}, {"/dev/ttyACM5"}, ""},
        {"two ports: the board's own", {{"/dev/ttyACM0", "card3"}, {"/dev/ttyACM1", "card2"}}, {"/dev/ttyACM1"}, ""},
        {"two ports, neither the board's", {{"/dev/ttyACM0", "card3"}, {"/dev/ttyACM1", std::nullopt}}, {}, several},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_records();
        console_->port_list = c.ports;
        seams_.dialogs->buttons = {QMessageBox::Yes};
        // Two refreshes separate the outcomes. After a send the second one stays quiet, so one
        // port is recorded; without a usable port nothing is remembered and the message appears
        // twice.
        for (int refresh = 0; refresh < 2; ++refresh) devices()._update_input_status_widget();
        EXPECT_EQ(console_->sent, c.sent);
        if (c.sent.empty()) {
            // Nothing is remembered: every refresh says it again, and no box opens.
            EXPECT_EQ(statuses_, (std::vector<std::string>{c.status, c.status}));
            EXPECT_TRUE(boxes().empty());
            EXPECT_TRUE(devices().raw_offer_handled().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1U);
            EXPECT_NE(boxes()[0].find(TARKEL), std::string::npos) << "the lookup's first board";
            EXPECT_EQ(boxes()[0].find(OTHER_TARKEL), std::string::npos);
            EXPECT_NE(boxes()[0].find("on " + c.sent[0] + "?"), std::string::npos);
        }
        // A Yes started the reboot wait; it is stopped so that it does not stay armed into the
        // next case.
        devices().post_reboot_timer()->stop();
    }
}

TEST_F(InputStatusTest, ARealBoxAsksWithTheDevicesNameShownAsWritten) {
    // Contains a tag and an ampersand, which a rich text box would interpret if the name went in
    // as it is: the tags would vanish from what the user reads.
    const std::string odd = "Velmora <b>Tarkel</b> & Co (hw:2,0)";
    open({odd});
    ctx().deps.dialogs = std::make_shared<views::QtDialogs>();
    struct Seen {
        QString title, plain;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool yes_default = false, has_no = false;
    } seen;
    QTimer answer;
    answer.setInterval(10);
    // The refresh below does not return while the box is open, so the answer has to come from
    // inside the box's own event loop. The timer looks every 10 ms until a modal message box
    // exists, then stops itself before it reads and answers it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer.stop();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        // The two calls return different pointer types, so the default button is cast to the base
        // class before the comparison.
        seen.yes_default = static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
        seen.has_no = box->button(QMessageBox::No) != nullptr;
        // The box's text is markup. Rendering it to plain text gives what the user sees, which can
        // be compared with the device name as written.
        QTextDocument doc;
        doc.setHtml(box->text());
        seen.plain = doc.toPlainText();
        // Closes the box and lets the refresh return. If no box had opened, the fields of the
        // struct would keep their defaults and the checks below would fail.
        box->button(QMessageBox::No)->click();
    });
    answer.start();
    devices()._update_input_status_widget();
    EXPECT_EQ(seen.title, "Velmora Tarkel Interface");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_TRUE(seen.yes_default);
    EXPECT_TRUE(seen.has_no);
    EXPECT_TRUE(seen.plain.startsWith(QString::fromStdString("Detected " + odd + ", which is not in raw mode.")))
        << seen.plain.toStdString();
    EXPECT_TRUE(devices().raw_declined_devices().contains(audio::folded_name(odd)));
}

TEST_F(InputStatusTest, TheFirstShowRefreshesAndThenResyncsOnceOnTheNextTurn) {
    open({});
    std::vector<std::string> order;
    // The window's row actions, with the block's route to its live DoA window recorded.
    struct RecordingRowActions final : ShellRowActions {
        RecordingRowActions(ShellRowActions& window, std::function<void()> on_sync)
            : ShellRowActions(window), on_sync_(std::move(on_sync)) {}
        // Replaces the real sync with the recorder, so the test sees when it is called without
        // needing a live DoA window.
        void sync_live_doa_window(const FileWidget&) override { on_sync_(); }
        std::function<void()> on_sync_;
    };
    RecordingRowActions actions(probe().shell().row_actions(), [&] {
        order.push_back("resync, label '" + ctx().ui.input_status_label->text().toStdString() + "'");
    });
    // The resync goes through the registered blocks, so one is needed for it to be noticed at all,
    // and its actions are swapped for the recording ones.
    probe()
        .register_widget(
            std::make_unique<FileWidget>("/rec/a.wav", "a.wav", QStringList{"External"}, std::nullopt, false))
        .set_row_actions(&actions);
    QLabel& label = *ctx().ui.input_status_label;
    testing::SliceAccess::input(devices()).device_idx.reset();
    // A text the refresh would never write: as long as it is there, no refresh has run.
    label.setText("stale");
    window_->show();
    EXPECT_EQ(label.text(), "stale") << "deferred";
    EXPECT_TRUE(order.empty());
    QCoreApplication::processEvents();
    // The recorded label already reads \"No input device\", so the refresh came before the resync;
    // the other order would have recorded \"stale\". One entry also means one resync.
    EXPECT_EQ(order, std::vector<std::string>{"resync, label 'No input device'"});

    // Stale again, to show that hiding and showing the window a second time brings neither a
    // refresh nor a resync, even after the event loop has had its turn.
    label.setText("stale");
    window_->hide();
    window_->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(label.text(), "stale");
    EXPECT_EQ(order.size(), 1U);
    window_->hide();
}

TEST_F(InputStatusTest, TheDuntEntryRefusesDuringATakeAndOpensTheDialogModally) {
    open({});
    // The seams hold no dialog factory yet, and the menu entry is disabled for that reason.
    EXPECT_FALSE(probe().shell().update_dunt_action()->isEnabled()) << "no dialog in this build";

    int opened = 0;
    bool was_modal = false;
    seams_.dunt_update_dialog = [&](QWidget* parent) {
        ++opened;
        auto dialog = std::make_unique<QDialog>(parent);
        // Queued before the dialog is run, so it fires in the dialog's own event loop, while the
        // dialog is the active modal widget. It notes that and the parent, then rejects the
        // dialog, without which the click handler would not return.
        QTimer::singleShot(0, dialog.get(), [&, d = dialog.get()] {
            was_modal = QApplication::activeModalWidget() == d && d->parentWidget() == window_.get();
            d->reject();
        });
        return dialog;
    };
    // Opened again because the window takes its dependencies when it is made; the factory set
    // above reaches only a new window.
    open({});
    EXPECT_TRUE(probe().shell().update_dunt_action()->isEnabled());
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    // The handler is called directly, so the refusal has to come from its own check and not from a
    // disabled menu entry. The factory must not be called at all during a take.
    devices()._on_update_dunt_firmware_clicked();
    EXPECT_EQ(statuses_, std::vector<std::string>{"Stop recording before updating the Dunt's firmware."});
    EXPECT_EQ(opened, 0);
    testing::SliceAccess::recording_path(recorder()).reset();
    devices()._on_update_dunt_firmware_clicked();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(was_modal);
}

}  // namespace
}  // namespace tarkel::gui
