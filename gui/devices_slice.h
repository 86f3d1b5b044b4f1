#pragma once
#include "gui/model/device_discovery.h"   // CaptureDeviceEntry and DeviceChoice returned by value
#include "gui/model/file_events.h"        // OwnedTopic and SubscriberToken held by value
#include "gui/model/handed_down.h"        // recording_path
#include "gui/model/input_device_list.h"  // InputDeviceRow, the Input rows' item data
#include "gui/model/selected_input.h"     // _input held by value
#include "views/gui_mailbox.h"            // GuiMailbox held by value

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace tarkel::audio {
class AudioBackend;
class InputBroker;
}

namespace tarkel::gui {

class CoreAudioListener;
class FilesSlice;
struct InputFallback;
class PanesSlice;
class RecorderSlice;
class WindowContext;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}

/// Audio devices: the Input, Output and AEC Speaker lists, host-API fallbacks, hot-plug triggers
/// with their 500 ms debounce, the Quonn raw-mode offer, and the one capture stream.
class DevicesSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int DEVICE_CHANGE_DEBOUNCE_MS = 500;

    /// Makes the capture broker (no stream open) and the single-shot debounce timer (a child of
    /// the window, not started: each hot-plug signal restarts it). The Output choice goes to the
    /// file player and to the panes' live monitor; the recorder slots it re-gates for a new input
    /// are the files slice's.
    DevicesSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files);
    ~DevicesSlice();
    DevicesSlice(const DevicesSlice&) = delete;
    DevicesSlice& operator=(const DevicesSlice&) = delete;

    /// The input list was filled or rescanned, or its choice applied: what recording is possible
    /// may have changed (the recorder's Live Recording gate follows).
    OwnedTopic<DevicesSlice> input_changed{"input_changed"};

    // ---- hot-plug triggers and the rescan ----

    /// When the debounce runs out: during a take it re-arms with 1000 ms; on Linux it holds while
    /// _wait_for_busy_alsa_cards() says so; otherwise rescans, rebuilds the Input list and
    /// refreshes the Input status and the Live Recording gate.
    void _handle_device_change();
    /// Installs the trigger of the rules' system, which restarts the debounce: nothing on Windows
    /// (the native-event hook), the Core Audio listener on macOS, on Linux a watch on the
    /// sound-device folder (kept only when it exists and the watcher takes it). A failure leaves
    /// no trigger and shows nothing.
    void _install_device_change_watcher();
    /// macOS: the device-list listener through the Core Audio seam; its callback only emits the
    /// window's _coreaudio_devices_changed, which restarts the debounce on the GUI thread.
    void _install_coreaudio_listener();
    /// Removes the Core Audio listener, once; nothing where none was installed.
    void _remove_coreaudio_listener();
    /// A change under the watched folder: re-adds a watch Qt dropped, holds a rescan for busy
    /// cards until now + ALSA_BUSY_WAIT_S, restarts the debounce with 500 ms.
    void _on_alsa_dir_changed(const QString& path);
    /// True, with the debounce re-armed for ALSA_BUSY_POLL_MS, while before the deadline a card
    /// has a capture substream open that the library's current lists do not name (a failed query
    /// names none); otherwise clears the deadline and gives false.
    [[nodiscard]] bool _wait_for_busy_alsa_cards();
    /// Posts the restart of the audio library (which ends every stream it opened) to its owner;
    /// once it answered, the file player, the live microphone monitor and the capture broker let
    /// go of their ended streams, the Output and AEC Speaker lists are refilled and `then` runs. A
    /// failed restart shows "Device rescan failed: {error}" and changes no list (`then` still
    /// runs); the probe cache is emptied only after a restart that worked.
    void _rescan_audio_devices(std::function<void()> then = {});
    /// After the raw-mode switch's reboot wait: the rescan (its errors ignored), the Input list and
    /// the Input status. During a take it is left to the hot-plug path, which waits for the take.
    void _post_reboot_rescan();

    /// Where a posted lookup of capture devices answers: the window's thread, the devices (empty,
    /// after one "[recorder] query_devices failed: " line, when the lists cannot be read), or
    /// nullptr while the library does not answer.
    using CaptureDevicesAnswer = std::function<void(const std::vector<CaptureDeviceEntry>*)>;
    /// Where a posted device lookup answers, once, on the window's thread: (none, "") when nothing
    /// was found or the library did not answer.
    using DeviceAnswer = std::function<void(const DeviceChoice&)>;
    /// Asks the library's owner for the capture devices of the backend's current lists under the
    /// window's device rules (gui/model _enumerate_capture_devices, which never re-initialises the
    /// library). A read given up on answers nullptr, then the devices once the library lets go.
    void ask_capture_devices(CaptureDevicesAnswer answer);

    // ---- the Output and AEC Speaker lists ----

    /// Connects the Output and AEC Speaker lists of the layout to their handlers.
    void _connect_output_lists();
    /// Posts the read of the backend's current lists; once they came, refills the Output list from
    /// them (gui/model output_device_list over the stored `output_device`), its signals blocked,
    /// then applies the current row once and refills the AEC Speaker list. After a failed query
    /// the list is emptied and nothing else changes: the players keep their device and the AEC
    /// Speaker list its rows. While the library does not answer every list stays as it was.
    void _populate_devices();
    /// The Output list's row `combo_idx` chosen: below 0 only hides the format warning; otherwise
    /// the row's device goes to the file player and the live monitor (which report a failed open
    /// themselves), its bare name (the row text without one) is stored as `output_device`, and
    /// the warning is refreshed.
    void _on_device_changed(int combo_idx);
    /// Shows the warning glyph with the fixed explanation of the rules' system when the device
    /// refuses the players' format, hides it with an empty tooltip otherwise; the question is
    /// posted to the library's owner and the glyph follows its answer.
    void _refresh_device_warning(std::optional<int> device_idx);
    /// The live-monitor buttons' pass, after the toolbar build and every kit change.
    void _apply_monitor_visibility();
    /// Refills the AEC Speaker list from the Output list's rows as they are: "Same as Output",
    /// then a copy of each row; chooses a row (gui/model choose_aec_output) and applies it once.
    /// Nothing of it is stored in the settings.
    void _populate_aec_devices();
    /// Remembers the bare name of the AEC Speaker row `combo_idx` ("" for "Same as Output");
    /// nothing below 0.
    void _on_aec_device_changed(int combo_idx);
    /// The device the echo reference plays on: the AEC Speaker row's, or for "Same as Output" (or
    /// no row) the file player's device as it is now. None: the system default output.
    [[nodiscard]] std::optional<int> _aec_output_device() const;
    /// Shows the AEC Speaker label and list while some file widget's selected kit reads the host
    /// loopback, hides them otherwise.
    void _refresh_aec_output_visible();
    /// The translated text of the AEC Speaker list's first row.
    [[nodiscard]] static QString same_as_output_text();
    /// Debug → Update Dunt Firmware: the firmware dialog for the Dunt board, modal over the window;
    /// during a take only a status message (its procedure has the board unplugged).
    void _on_update_dunt_firmware_clicked();

    // ---- the Input list and the selected input ----

    /// Connects the Input list of the layout to _on_input_device_changed.
    void _connect_input_list();
    /// Posts the read of the backend's current lists and each input device's rates; once they
    /// came, refills the Input list from them (gui/model input_device_list over one board
    /// snapshot), its signals blocked from the clear to the end, and selects a row; then runs
    /// _on_input_device_changed once with the current index. After a failed query the list is
    /// emptied, the message shows, and the seen devices and the input state keep their values;
    /// while the library does not answer the list stays as it was. `then` runs after the answer
    /// was applied, whatever it was. Nothing before the layout made the list.
    void _populate_input_devices(std::function<void()> then = {});
    /// Makes Input row `combo_idx` the window's input: an unusable row (none, -1, disabled) resets
    /// the input state to none; a usable one takes the row's device, width, board flag, rate (0
    /// reads as 48000) and text, and, unless a stream is open or a take records, clears the
    /// fallback. Then refreshes the slots, the Live Recording gate, the Input status and the
    /// fallback glyph, in that order.
    void _on_input_device_changed(int combo_idx);
    /// Moves the input to the twin of a pin that would not open: its index, a rate it takes (the
    /// input's, else the highest pipeline rate below), the fallback flag and the twin's name. The
    /// channels, the row and its text stay.
    void _apply_wasapi_fallback(const InputFallback& fallback);
    /// The DoA path's pass through the trial open, posted to the library's owner: the pin itself off
    /// Windows, while a stream is open or a take records (as they are when asked), or when it opens;
    /// else its twin (with an "[input] ..." line), or the pin when it has none. Reads and fills
    /// _wdmks_probe_ok (the trial opens on the owner, the cache on the window's thread), nothing
    /// else.
    void _wkm_or_wasapi(int wkm_idx, const std::string& name, int want_channels, DeviceAnswer answer);
    /// The kit board's raw capture endpoint for the DoA windows (gui/model find_velmora_raw_wkm over
    /// one enumeration, tiers 1 and 2 through the pass of _wkm_or_wasapi), or (none, ""), posted to
    /// the library's owner.
    void _find_velmora_raw_wkm(DeviceAnswer answer);
    /// Pins the host API the DoA camera window wants its capture on (empty: none).
    void _pin_doa_audio_host_api(std::string host_api) { _doa_audio_host_api = std::move(host_api); }
    [[nodiscard]] const std::string& doa_audio_host_api() const { return _doa_audio_host_api; }
    /// A camera kit's own capture device by name hint, on the host API _doa_audio_host_api pins
    /// (read at each call) when it can (gui/model find_doa_capture_device), or (none, ""), posted to
    /// the library's owner.
    void _find_doa_capture_device(const std::optional<std::string>& hint, int want_channels, DeviceAnswer answer);
    /// Every recorder slot but the recording one: a pre-record slot (not live) gets a new empty
    /// buffer as wide as the input at its rate; each is re-gated (FilesSlice::_sync_hw_for_file).
    void _refresh_recorder_slots_for_device();
    /// The Input status beside the list: "No input device" (red, bold) while none is selected,
    /// empty otherwise. Unless the raw Quonn board is the input, the capture devices are asked of
    /// the library's owner, and once they came a maker's board in a processed mode is handed to
    /// the raw-mode offer; with none present the plug cycle ends (both offer sets emptied, so a
    /// board plugged in again is listed and offered again). While the library does not answer the
    /// cycle stays as it is.
    void _update_input_status_widget();
    /// Asks once per device and plug cycle whether to switch the board to raw mode over its
    /// console port, and on Yes sends the command and rescans REBOOT_WAIT_MS later; a declined
    /// board leaves the Input list until it is unplugged. Silent while an offer is open, during a
    /// take, and for a device already asked about; with no port (or several, none of them the
    /// board's among `entries`, the capture devices it was found in) only a status message,
    /// nothing remembered.
    void _maybe_offer_set_tarkel_raw(const std::string& product_name, std::span<const CaptureDeviceEntry> entries);
    /// The explanation beside an Output device that does not take 48 kHz: two header lines, then
    /// three steps for the given system's sound settings, one line each.
    [[nodiscard]] static QString output_format_warning(audio::Os os);
    /// The offer box's title, the product's name, and its translated rich text for a device and
    /// console port.
    [[nodiscard]] static QString raw_offer_title();
    [[nodiscard]] static QString raw_offer_text(const QString& product_name, const QString& com_port);
    /// The warning glyph beside the Input list while capture runs on a WASAPI twin, its translated
    /// tooltip naming the twin; hidden with an empty tooltip otherwise. Nothing before the toolbar.
    void _update_input_fallback_indicator();

    // ---- read-only views of its state; written by this slice alone ----

    /// The one capture stream and its subscribers.
    [[nodiscard]] const std::shared_ptr<audio::InputBroker>& input_broker() const { return _input_broker; }
    /// The selected input; the panes and files slices read it through the view handed to them.
    [[nodiscard]] const SelectedInput& input() const { return _input; }
    /// The Input row's device name as the library gives it ("" without one).
    [[nodiscard]] const std::string& input_device_name() const { return _input_device_name; }
    /// The raw-mode offer: the devices already asked about this plug cycle, whether an offer box
    /// is open, and the boards declined.
    [[nodiscard]] const std::set<std::string>& raw_offer_handled() const { return _set_raw_offer_handled; }
    [[nodiscard]] bool raw_offer_active() const { return _set_raw_offer_active; }
    [[nodiscard]] const std::set<std::string>& raw_declined_devices() const { return _raw_declined_devices; }
    /// The input and AEC Speaker device names seen so far, and the AEC Speaker row chosen.
    [[nodiscard]] const std::set<std::string>& seen_input_devices() const { return _seen_input_devices; }
    [[nodiscard]] const std::set<std::string>& seen_aec_outputs() const { return _seen_aec_outputs; }
    [[nodiscard]] const std::optional<std::string>& aec_output_name() const { return _aec_output_name; }
    /// Results of trial opens of WDM-KS capture devices, by the library's device name.
    [[nodiscard]] const std::map<std::string, bool>& wdmks_probe_ok() const { return _wdmks_probe_ok; }
    /// The hot-plug debounce and the rescan after a raw-mode switch (children of the window).
    [[nodiscard]] QTimer* device_change_timer() const { return _device_change_timer; }
    [[nodiscard]] QTimer* post_reboot_timer() const { return _post_reboot_timer; }
    /// The macOS device-list listener and the Linux watch on the sound-device folder, once
    /// installed.
    [[nodiscard]] const CoreAudioListener* ca_listener() const { return _ca_listener.get(); }
    [[nodiscard]] const QFileSystemWatcher* snd_watcher() const { return _snd_watcher; }
    /// Clock seconds until which the rescan waits for busy ALSA capture cards.
    [[nodiscard]] const std::optional<double>& alsa_busy_deadline() const { return _alsa_busy_deadline; }

    /// The file key of the recorder slot now recording, handed down by the recorder slice.
    HandedDown<RecorderSlice, std::optional<std::string>> recording_path;

private:
    friend struct testing::SliceAccess;

    // The one capture stream and its subscribers.
    std::shared_ptr<audio::InputBroker> _input_broker;
    // The selected input; the panes and files slices read it through the view handed to them.
    SelectedInput _input;

    std::set<std::string> _set_raw_offer_handled;
    bool _set_raw_offer_active = false;
    std::set<std::string> _raw_declined_devices;
    std::string _input_device_name;
    std::set<std::string> _seen_input_devices;
    std::set<std::string> _seen_aec_outputs;
    std::optional<std::string> _aec_output_name;
    // Results of trial opens of WDM-KS capture devices, by the library's device name; read and
    // written only by the Input selection and _wkm_or_wasapi, emptied by every rescan.
    std::map<std::string, bool> _wdmks_probe_ok;
    // The signature of the raw-endpoint search's last report of finding nothing.
    std::optional<CaptureDeviceSignature> _last_no_raw_log_sig;

    QTimer* _device_change_timer = nullptr;
    // Single-shot, REBOOT_WAIT_MS: the rescan after a board was sent the raw-mode switch.
    QTimer* _post_reboot_timer = nullptr;
    // The macOS device-list listener, once registered.
    std::unique_ptr<CoreAudioListener> _ca_listener;
    // The Linux watch on the sound-device folder, once installed.
    QFileSystemWatcher* _snd_watcher = nullptr;
    // Clock seconds until which the rescan waits for busy ALSA capture cards.
    std::optional<double> _alsa_busy_deadline;

    // Host API the DoA camera window wants for its capture.
    std::string _doa_audio_host_api;

    /// What the Input list is filled from, read on the library's owner.
    struct InputLists;
    /// Runs `query` on the library's owner (it must not touch the slice, and holds the backend it
    /// asks: a query given up on may return once the window has closed), then `apply` on the
    /// window's thread with none once it returned, or its failure (what it threw, or
    /// OUTPUT_NOT_ANSWERING: a query given up on is applied again with none when it returns).
    /// Applied at once when told on the window's thread (a refused call, an owner that runs calls
    /// on the caller's), else through the mailbox, and never once the slice is gone.
    void ask_owner(std::function<void()> query, std::function<void(const std::optional<std::string>&)> apply);
    /// Whether a list query's answer came: a failure shows the status message; true for a
    /// failure the library answered (the list is emptied), false while it does not answer.
    [[nodiscard]] bool lists_answered(const std::optional<std::string>& failure) const;
    /// Keeps the names of a list answer's devices for the busy-card wait.
    void remember_names(const DeviceSnapshot& snapshot);
    void fill_output_list(const std::optional<DeviceSnapshot>& snapshot);
    void fill_input_list(const InputLists* lists);
    /// What the DoA path's pass through the trial open reads and learns on the owner.
    struct PinPass;
    /// Runs `find` on the library's owner over a copy of what the trial opens read (the probe cache,
    /// whether a probe may run now, the raw-endpoint search's last report), keeps what it learnt
    /// once it answered, and answers its choice once.
    void find_on_owner(std::function<DeviceChoice(audio::AudioBackend&, PinPass&)> find, DeviceAnswer answer);
    /// Posts the trial open behind the Input pick of `device_idx` (picked `pick`th): once it
    /// answered, the cache keeps what it learnt and, while that pick is still the input and no
    /// stream or take has started, a pin that would not open moves the input to its twin.
    /// `told_inline` is set while the pick itself runs: an answer told then leaves the refresh of
    /// what follows the input to the pick.
    void probe_picked_pin(int device_idx, std::uint64_t pick, std::shared_ptr<bool> told_inline);
    /// What follows the input: the slots, the Live Recording gate, the Input status and the
    /// fallback glyph, in that order.
    void after_input_change();
    /// The id of the board behind the capture device named `product_name` among `entries`, or none.
    [[nodiscard]] std::optional<std::string> _board_id_of(std::span<const CaptureDeviceEntry> entries,
                                                          const std::string& product_name) const;

    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
    /// How many Input picks there were: a trial open's answer applies to its own pick only.
    std::uint64_t input_picks_ = 0;
    /// The library's device names as the last answered list query read them (none after a failed
    /// one): what the busy-card wait compares the cards with.
    std::vector<std::string> listed_names_;
    /// Where the owner's answers come back; closed first, so that none reaches a slice going away.
    views::GuiMailbox mailbox_;
    // Its file-event subscriptions; last, so they end first.
    SubscriberToken events_;
};

}  // namespace tarkel::gui

Q_DECLARE_METATYPE(tarkel::gui::InputDeviceRow)
