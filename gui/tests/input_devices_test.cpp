// The Input list in the window: its fill over the fake backend, the input state a row makes, and
// the recorder slots that follow the input.
#include "audio/audio_broker.h"
#include "audio/tests/fake_backend.h"
#include "gui/model/gui_constants.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "views/cascading_combo_box.h"
#include "views/selector_roles.h"

#include <gtest/gtest.h>
#include <QtGui/QStandardItemModel>

#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::testing::FakeDeviceTable;

// Key of the slot that holds no frames yet. The last test sets it against Recording 2 and
// Recording 3, which hold captured frames and must not follow the input.
const std::string SLOT = "<live>/Recording 1";

// A board snapshot that knows every Quonn board as one id.
class OneBoard : public BoardIdentity {
public:
    std::unique_ptr<const BoardSnapshot> snapshot() const override {
        struct Snapshot : BoardSnapshot {
            // The arguments are ignored, so even the sound card would get this id. That a sound
            // card row shows no id is therefore the fill's own doing, which the board id test
            // checks on row 0.
            std::optional<std::string> board_id_for(std::string_view, std::string_view, std::optional<int>,
                                                    std::optional<int>) const override {
                return "0123abcd-4567beef";
            }
        };
        return std::make_unique<Snapshot>();
    }
};

// The Input list's state each time the selection ran.
struct Selection {
    int rows = 0;
    int current = -1;
    std::optional<int> device;
    int rate = 0;
};

class InputDevicesTest : public testing::WindowTest {
protected:
    InputDevicesTest() {
        // Subscribing in the constructor body means the token and the vector both exist already,
        // although they are declared at the end of the class. A test that wants to count from zero
        // clears the vector after its first fill.
        devices().input_changed.subscribe(listener_, [this] {
            // All four values are read at the moment of the signal, not after the call under test
            // returns. A signal sent while the list was half built would show up here as a smaller
            // row count.
            selections.push_back(
                {combo().count(), combo().currentIndex(), devices().input().device_idx, devices().input().rate});
        });
    }
    QComboBox& combo() { return *ctx().ui.input_device_combo; }
    // Goes straight to the fill with the new table in place; the backend is not reinitialised, so
    // only the listing and the selection that follows it are under test.
    void fill(const FakeDeviceTable& table) {
        seams_.backend->table = table;
        devices()._populate_input_devices();
    }
    // Each row as its text, "(off)" when disabled; the current one marked "> ".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // Whether a row is enabled is known to the item, not to the combo box. The cast needs the
        // list's model to be a standard item model, and its result is used unchecked.
        const auto* items = qobject_cast<QStandardItemModel*>(combo().model());
        for (int i = 0; i < combo().count(); ++i)
            out.push_back((i == combo().currentIndex() ? "> " : "") + combo().itemText(i).toStdString() +
                          (items->item(i)->isEnabled() ? "" : " (off)"));
        return out;
    }
    // The window's input state in one line: device, name, width, board flag, rate, fallback.
    std::string input_state() {
        // Every field is in the string, so one comparison also catches a value left over from the
        // earlier input. With no device it reads "none '' 12 ch quonn 48000": a reset leaves the
        // 12 channels, the board flag and the 48 kHz rate in place.
        const SelectedInput& c = devices().input();
        return (c.device_idx ? std::to_string(*c.device_idx) : "none") + " '" + devices().input_device_name() + "' " +
               std::to_string(c.channels) + " ch " + (c.is_quonn ? "quonn " : "") + std::to_string(c.rate) +
               (c.fallback ? " fallback " + c.fallback_wasapi_name : "");
    }
    // A recorder slot as the track registry makes it, with `frames` captured.
    FileWidget& slot(const std::string& key, int channels, int rate, std::size_t frames = 0) {
        // The recording is registered first because the next line looks it up by key and hands it
        // to the widget. Both use the same key, so the widget and the recording stay a pair.
        probe().register_file(testing::recording(key, channels, rate, frames));
        return writable(files()._create_file_widget(key, lf(key), true, true, QString("Tarkel Quad")));
    }
    // Gives the kits in the order of the combo box, so the expected lists below depend on that
    // order as well as on the names.
    static std::vector<std::string> enabled_kits(const FileWidget& fw) {
        std::vector<std::string> out;
        const auto* model = qobject_cast<QStandardItemModel*>(fw.hardware_combo()->model());
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->item(i)->isEnabled()) out.push_back(model->item(i)->text().toStdString());
        return out;
    }

    std::vector<Selection> selections;
    // The Live Recording gate's cue, heard beside the recorder.
    SubscriberToken listener_;
};

// A Linux machine: a sound card at 48 kHz, a 2-channel headset at 16 kHz only, and a Quonn board.
FakeDeviceTable linux_machine() {
    // Devices are numbered in the order they are added, 0 to 3, and the tests use these numbers.
    // The rates make four devices into five rows: the card's 44.1 kHz gets no row beside its 48
    // kHz, the board gets one row for each of its two rates, and the microphone, with 44.1 kHz
    // alone, gets a disabled row.
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 0);
    table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2, {48000.0, 44100.0});
    table.add_device("USB Headset (hw:1,0)", alsa, 2, 0, {16000.0});
    table.add_device("Velmora Raw: USB Audio (hw:2,0)", alsa, 12, 2, {48000.0, 32000.0});
    table.add_device("Old Mic (hw:3,0)", alsa, 1, 0, {44100.0});
    return table;
}

// ---- the fill ----

TEST_F(InputDevicesTest, AFillListsTheRowsAndRunsTheSelectionOnceWithTheFinalRow) {
    ASSERT_NE(qobject_cast<views::CascadingComboBox*>(&combo()), nullptr);
    fill(linux_machine());
    // The current row is 2, the board at its higher rate, although the sound card is listed first
    // and is usable. Row and device numbers part after the board: rows 2 and 3 are both device 2,
    // and row 4 is device 3.
    EXPECT_EQ(rows(), (std::vector<std::string>{"HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch) · 48 kHz",
                                                "USB Headset (hw:1,0)  (2 ch) · 16 kHz",
                                                "> Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 48 kHz",
                                                "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 32 kHz",
                                                "Old Mic (hw:3,0)  (1 ch)  — unsupported sample rate (off)"}));
    ASSERT_EQ(selections.size(), 1u) << "no row reached the selection while the list was built";
    EXPECT_EQ(selections[0].rows, 5);
    EXPECT_EQ(selections[0].current, 2);
    EXPECT_EQ(input_state(), "2 'Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 48 kHz' 12 ch quonn 48000");

    // The row carries what the selection needs without parsing its text: device number, channels,
    // board flag and rate. The disabled row checked below carries rate 0.
    EXPECT_EQ(combo().itemData(3).value<InputDeviceRow>(), (InputDeviceRow{2, 12, true, 32000}));
    // The key is the row's text without its rate, so the 48 kHz and 32 kHz rows of one device can
    // share it.
    EXPECT_EQ(combo().itemData(3, views::VariantKeyRole).toString(), "Velmora Raw: USB Audio (hw:2,0)  (12 ch)");
    EXPECT_FALSE(combo().itemData(1, views::VariantKeyRole).isValid()) << "a single-rate device has no variant key";
    EXPECT_EQ(combo().itemData(4).value<InputDeviceRow>(), (InputDeviceRow{3, 1, false, 0}));
    // A seen key is the lower-case name, a bar and the board id. No id is known here, so each key
    // ends at the bar. The microphone is counted as seen though its row is disabled.
    EXPECT_EQ(devices().seen_input_devices(),
              (std::set<std::string>{"hda intel pch: alc897 analog (hw:0,0)|", "usb headset (hw:1,0)|",
                                     "velmora raw: usb audio (hw:2,0)|", "old mic (hw:3,0)|"}));

    // A user's pick reaches the selection through the list's signal, once.
    combo().setCurrentIndex(1);
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(input_state(), "1 'USB Headset (hw:1,0)  (2 ch) · 16 kHz' 2 ch 16000");

    // A refill keeps the pick.
    fill(linux_machine());
    // The board would win a first fill, so staying on row 1 shows that the earlier pick goes
    // before the default. The selection still runs once for the refill, which makes three in all.
    EXPECT_EQ(combo().currentIndex(), 1);
    EXPECT_EQ(selections.size(), 3u);

    QImage face = views::testing::grab_png(combo(), "input_list_face");
    EXPECT_GT(views::testing::count_pixels(face, [](QColor c) { return c.lightness() < 100; }), 40)
        << "the face shows the chosen row's text";
}

TEST_F(InputDevicesTest, AFailedQueryShowsWhyLeavesTheListEmptyAndKeepsTheInput) {
    fill(linux_machine());
    const std::string before = input_state();
    const std::set<std::string> seen = devices().seen_input_devices();
    // Cleared after the good fill, so that anything recorded from here on comes from the failed
    // one.
    selections.clear();

    seams_.backend->fail_queries = true;
    devices()._populate_input_devices();
    EXPECT_EQ(combo().count(), 0);
    // Signals left blocked on the failure path would make the combo box mute, and no later pick
    // would reach the selection.
    EXPECT_FALSE(combo().signalsBlocked());
    EXPECT_TRUE(selections.empty()) << "no selection runs after a failed query";
    // The rows are gone but the input is not: a failed query says nothing about whether the device
    // is still there. The seen keys are kept for the same comparison with the next list.
    EXPECT_EQ(input_state(), before);
    EXPECT_EQ(devices().seen_input_devices(), seen);
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(
        statuses_.back(),
        "Couldn't list the audio devices: Error querying host APIs: PortAudio not initialized [PaErrorCode -10000]");
}

TEST_F(InputDevicesTest, BoardIdsShowOnQuonnRowsAndEnterTheSeenKeys) {
    // Replaced after the window was made and before the fill, so this fill already has to read the
    // new object.
    ctx().deps.board_identity = std::make_shared<OneBoard>();
    fill(linux_machine());
    // The row shows the last four characters of the id, "beef" of "0123abcd-4567beef", between the
    // channels and the rate. The seen key below holds the id in full.
    EXPECT_EQ(combo().itemText(2).toStdString(), "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · #beef · 48 kHz");
    EXPECT_EQ(combo().itemText(0).toStdString(), "HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch) · 48 kHz");
    EXPECT_TRUE(devices().seen_input_devices().contains("velmora raw: usb audio (hw:2,0)|0123abcd-4567beef"));
}

TEST_F(InputDevicesTest, NothingToListOrOnlyDisabledRowsLeaveNoInput) {
    // Starts from a selected board, so that the empty list has an input to take away.
    fill(linux_machine());
    FakeDeviceTable none;
    none.add_host_api("ALSA", 0);
    // Eight outputs and no input channel: the device exists but gets no row at all, unlike the
    // microphone with an unsupported rate, which is listed and disabled.
    none.add_device("HDA Intel PCH: HDMI 0 (hw:0,3)", 0, 0, 8);
    fill(none);
    EXPECT_EQ(combo().count(), 0);
    // An empty list still runs the selection, with index -1. This differs from a failed query,
    // after which no selection runs and the input stays.
    EXPECT_EQ(selections.back().current, -1);
    EXPECT_EQ(input_state(), "none '' 12 ch quonn 48000");

    fill(linux_machine());
    FakeDeviceTable off;
    off.add_host_api("ALSA", 0);
    off.add_device("Old Mic (hw:3,0)", 0, 1, 0, {44100.0});
    fill(off);
    EXPECT_EQ(rows(), (std::vector<std::string>{"> Old Mic (hw:3,0)  (1 ch)  — unsupported sample rate (off)"}))
        << "the one row is current but never usable";
    EXPECT_EQ(input_state(), "none '' 12 ch quonn 48000");
}

// ---- the selection ----

TEST_F(InputDevicesTest, UnusableRowsResetTheInputAndUsableOnesTakeTheirRow) {
    fill(linux_machine());
    selections.clear();
    testing::SliceAccess::input(devices()).fallback = true;
    testing::SliceAccess::input(devices()).fallback_wasapi_name = "Microphone (Velmora Raw)";
    // The handler is called directly while the combo box stays on row 2, so the result has to come
    // from the index passed in.
    devices()._on_input_device_changed(-1);
    EXPECT_EQ(input_state(), "none '' 12 ch quonn 48000") << "the fallback goes with the input";

    // Row 1 gives the handler a real input first; otherwise the disabled row 4 would only reset a
    // state that was reset already.
    devices()._on_input_device_changed(1);
    devices()._on_input_device_changed(4);
    EXPECT_EQ(input_state(), "none '' 12 ch quonn 48000") << "a disabled row is no input";

    devices()._on_input_device_changed(3);
    EXPECT_EQ(input_state(), "2 'Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 32 kHz' 12 ch quonn 32000");
    // The four calls are -1, 1, 4 and 3. The two that end without an input notify the listeners
    // just as the others do.
    EXPECT_EQ(selections.size(), 4u) << "every call refreshes";
}

TEST_F(InputDevicesTest, APickDuringATakeOrAnOpenStreamKeepsTheFallback) {
    fill(linux_machine());
    // A recording path that is set stands for a running take. The pick still changes device, width
    // and rate; only the fallback fields are held back.
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    testing::SliceAccess::input(devices()).fallback = true;
    testing::SliceAccess::input(devices()).fallback_wasapi_name = "Microphone (Velmora Raw)";
    devices()._on_input_device_changed(1);
    EXPECT_EQ(input_state(), "1 'USB Headset (hw:1,0)  (2 ch) · 16 kHz' 2 ch 16000 fallback Microphone (Velmora Raw)");

    // The take is over before the stream is opened, so the open stream alone must keep the
    // fallback. Device 1 with 2 channels at 16 kHz matches the headset row picked above.
    testing::SliceAccess::recording_path(recorder()).reset();
    (void)devices().input_broker()->subscribe(
        audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}), 1, 2, 16000);
    ASSERT_TRUE(devices().input_broker()->is_open());
    devices()._on_input_device_changed(0);
    EXPECT_TRUE(devices().input().fallback);
    devices().input_broker()->close();

    // The same row 0 as a moment ago, now with the stream closed: the change in outcome can come
    // only from the stream.
    devices()._on_input_device_changed(0);
    EXPECT_EQ(input_state(), "0 'HDA Intel PCH: ALC897 Analog (hw:0,0)  (2 ch) · 48 kHz' 2 ch 48000")
        << "idle, a pick clears it";
}

// ---- recorder slots ----

TEST_F(InputDevicesTest, PreRecordSlotsFollowTheInputAndTheirKitsAreGatedAgain) {
    fill(linux_machine());  // the Quonn board, 12 channels at 48 kHz
    // Made with the board's own shape and no frames, so all of the board's kits start out enabled
    // and the later change is visible.
    FileWidget& fresh = slot(SLOT, 12, 48000);
    const std::vector<std::string> on_board{"Tarkel Quad", "Tolkar VMQ2200", "Pellow", "Sound Tracking"};
    EXPECT_EQ(enabled_kits(fresh), on_board);

    // A take made on the board, and the slot recording now.
    FileWidget& taken = slot("<live>/Recording 2", 12, 48000, 4800);
    // This take is finished: it has 4800 frames, 0.1 s at 48 kHz, and the live flag, but it is not
    // the recording path. Recording 3 differs from it only in being the recording path.
    testing::SliceAccess::fields(lf("<live>/Recording 2")).live.store(true);
    FileWidget& recording = slot("<live>/Recording 3", 12, 48000, 4800);
    testing::SliceAccess::fields(lf("<live>/Recording 3")).live.store(true);
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 3";

    std::vector<std::string> gated_before_gate;
    const SubscriberToken gate_listener;
    // Copies the slot's shape while the signal is being delivered. One entry of "2@16000" proves
    // both that the slot had changed by then and that the signal came once; "12@48000" would mean
    // the listeners ran too early.
    devices().input_changed.subscribe(gate_listener, [&] {
        // The slots are refreshed before the Live Recording button is gated.
        gated_before_gate.push_back(std::to_string(lf(SLOT).audio().channels()) + "@" +
                                    std::to_string(lf(SLOT).sample_rate()));
    });
    combo().setCurrentIndex(1);  // the 2-channel headset at 16 kHz
    EXPECT_EQ(gated_before_gate, (std::vector<std::string>{"2@16000"}));

    EXPECT_EQ(lf(SLOT).audio().frames(), 0u);
    EXPECT_EQ(lf(SLOT).audio().channels(), 2u);
    EXPECT_EQ(lf(SLOT).n_channels(), 2);
    // Leaving the board is not only a loss of kits: "External" and "USB Earbuds" become available,
    // while "Tolkar VMQ2200" is enabled with either input.
    EXPECT_EQ(enabled_kits(fresh), (std::vector<std::string>{"External", "Tolkar VMQ2200", "USB Earbuds"}))
        << "the kits that need the board are greyed";

    EXPECT_EQ(lf("<live>/Recording 2").audio().channels(), 12u) << "a take keeps its buffer";
    EXPECT_EQ(lf("<live>/Recording 2").sample_rate(), 48000);
    // The answer depends on the slot as well as on the input: with the headset selected, the
    // 12-channel take gives false and the refreshed 2-channel slot gives true.
    EXPECT_FALSE(devices().input().slot_live_audiodev(&lf("<live>/Recording 2"))) << "a board take stays a board take";
    EXPECT_TRUE(devices().input().slot_live_audiodev(&lf(SLOT)));
    EXPECT_EQ(enabled_kits(taken), on_board);

    EXPECT_EQ(lf("<live>/Recording 3").audio().frames(), 4800u) << "the recording slot is skipped";
    EXPECT_EQ(enabled_kits(recording), on_board) << "and not re-gated";
}

}  // namespace
}  // namespace tarkel::gui
