// LaunchersSlice, this file's share: the live DoA windows of the recorder slots: the DoA button,
// the two kinds of window it builds, and the registry that keeps one window per slot and closes it
// when the slot no longer fits it.
#include "gui/launchers_slice.h"

#include "doa/doa_engine.h"
#include "doa/search_grids.h"
#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/file_row_actions.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/gui_predicates.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/doa_camera_widget.h"
#include "views/doa_sphere_window.h"
#include "views/wait_cursor.h"

#include <QtCore/QEventLoop>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <exception>
#include <utility>

namespace tarkel::gui {

using foundation::Object;
using foundation::Value;

namespace {

constexpr const char* PELLOW_KIT = "Pellow";

// Takes the entry out before the caller acts on the window, so the destroyed signal that may
// follow finds nothing left to erase. The pointer is copied first because erasing ends the entry
// that `found` points into. Null means an unknown path or a window already gone.
QPointer<QWidget> take(foundation::OrderedMap<std::string, QPointer<QWidget>>& windows, const std::string& path) {
    const QPointer<QWidget>* found = windows.find(path);
    if (!found) return nullptr;
    QPointer<QWidget> window = *found;
    windows.erase(path);
    return window;
}

// "+0.0", "-1.0": one decimal with its sign always written.
std::string signed_degrees(double degrees) {
    // A negative number brings its own minus, so only the plus has to be added; zero counts as
    // positive.
    return (degrees >= 0.0 ? "+" : "") + foundation::format_fixed(degrees, 1);
}

}  // namespace

// The builders below call through these members and not the constructors, so they have to be set
// before the first window is built. ring_search_available may stay unset: _engine_spec_for_slot
// reads that as no ring search.
void LaunchersSlice::install_doa_window_factories() {
    make_doa_camera_window = [](QWidget* parent, views::DoaCameraWindow::DeviceProvider device_provider,
                                std::optional<std::filesystem::path> calibration_path,
                                views::DoaCameraWindowOptions options) {
        return new views::DoaCameraWindow(parent, std::move(device_provider), std::move(calibration_path),
                                          std::move(options));
    };
    make_doa_sphere_window = [](QWidget* parent, DoaSphereWindowArgs args) {
        return new views::DoaWindow(parent, std::move(args.device_provider), args.wxyz[0], args.wxyz[1], args.wxyz[2],
                                    args.wxyz[3], args.viz_config, args.input_broker, args.view_settings,
                                    std::move(args.on_view_change));
    };
    ring_search_available = doa::ring_search_available;
}

void LaunchersSlice::delete_doa_windows() {
    for (const auto& [path, window] : _doa_windows.items())
        if (window) delete window.data();
    _doa_windows.clear();
}

// Holds for a registered recorder slot whose kit is the Pellow or has a DoA camera, the two cases
// that _on_doa_clicked can build a window for.
bool LaunchersSlice::_doa_button_applies(const FileWidget& fw) const {
    if (!files_.registry().find(fw.file_path().toStdString()) || !fw.is_recorder()) return false;
    const std::string kit = fw.selected_hardware().toStdString();
    return kit == PELLOW_KIT || kit_has_doa_camera(kit);
}

// Raises the slot's window if it is visible; otherwise builds the kind its selected kit calls for,
// registers it under the path and shows it.
void LaunchersSlice::_on_doa_clicked(const std::string& path) {
    const std::shared_ptr<const LoadedFile> lf = files_.registry().find(path);
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!lf || !fw) return;
    // An entry can outlast its window, so the pointer is tested as well as the lookup before
    // isVisible is called.
    if (const QPointer<QWidget>* found = _doa_windows.find(path); found && *found && (*found)->isVisible()) {
        (*found)->raise();
        (*found)->activateWindow();
        return;
    }
    const views::WaitCursor busy;
    // Lets the cursor show before the build; a click meanwhile waits, or it would build a second
    // window and orphan this one (shown, subscribed, never closed).
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const std::string family = fw->selected_hardware().toStdString();
    // The casts give the two window types a common pointer type, which the conditional operator
    // needs.
    QWidget* window = kit_has_doa_camera(family) ? static_cast<QWidget*>(_build_doa_camera_window(path, family))
                                                 : static_cast<QWidget*>(_build_doa_sphere_window(path, family));
    // The sphere builder has already put its reason in the status bar when it returns null.
    if (!window) return;
    // With window_connections_ as the context, the connection ends with that object, so the lambda
    // isn't called through `this` afterwards. The path is captured by value, since the signal can
    // come long after this click.
    QObject::connect(window, &QObject::destroyed, &window_connections_,
                     [this, path](QObject* gone) { _on_doa_window_destroyed(path, gone); });
    _doa_windows.set(path, window);
    window->show();
}

// Needs a hardware record for the family and four channels from its first bundled interface.
// Without them it reports in the status bar and returns null. The path isn't used.
views::DoaWindow* LaunchersSlice::_build_doa_sphere_window(const std::string&, const std::string& family) {
    const std::optional<std::string> hw_id = panes_._representative_hw_id(family);
    const kits::HardwareRecordPtr record = hw_id ? kits::kit_registry().hardware_record(*hw_id) : nullptr;
    std::vector<int> quonn;
    // A record without bundled interfaces leaves the list empty, and the size test below turns
    // that into the status message.
    if (record && record->bundled_ifaces && !record->bundled_ifaces->empty())
        quonn = record->bundled_ifaces->items().front().second->quonn_channels();
    // Exactly four are required, since the list is read by index into wxyz, whose elements the
    // factory passes on one by one.
    if (!record || quonn.size() != 4) {
        ctx_.show_status(foundation::fill(tr("{hardware!r} has no 4-channel WXYZ mapping — can't open DoA window."),
                                          {{"hardware", family}}));
        return nullptr;
    }
    const Value* viz = record->get("doa_viz");
    // The device is delivered through a callback and not a return value, so the lookup may answer
    // later. A doa_viz that isn't a record is replaced by an empty one, and view changes go back
    // to the same settings that seed the window here.
    DoaSphereWindowArgs args{
        .device_provider =
            [&devices = devices_](views::DoaWindow::DeviceAnswer answer) {
                devices._find_velmora_raw_wkm(std::move(answer));
            },
        .wxyz = {quonn[0], quonn[1], quonn[2], quonn[3]},
        .viz_config = viz && viz->is_object() ? *viz : Value(Object()),
        .input_broker = devices_.input_broker().get(),
        .view_settings = _pellow_doa_cfg(),
        .on_view_change =
            [this](const Value& values) { _store_pellow_doa_cfg(values.is_object() ? values.as_object() : Object()); },
    };
    return make_doa_sphere_window(&ctx_.window, std::move(args));
}

// Collects the calibration, camera id, engine spec, audio device and view settings of the kit,
// then builds the window. A missing calibration doesn't stop it, unlike in Apply DoA: the empty
// optional is passed on.
views::DoaCameraWindow* LaunchersSlice::_build_doa_camera_window(const std::string& path, const std::string& kit) {
    std::optional<std::filesystem::path> calibration = _find_calibration_file(kit);
    const Object profile = kits::kit_registry().doa_profile(kit);
    std::optional<std::string> vid_pid;
    // An empty text counts as no id, so the option stays unset.
    if (const Value* value = profile.find("doa_camera_vid_pid"); value && value->is_text() && !value->as_text().empty())
        vid_pid = value->as_text();
    const doa::EngineSpec spec = _engine_spec_for_slot(path, kit);
    const Value* block = profile.find("doa_camera");
    auto text_of = [block](std::string_view key) {
        // `block` is null when the profile has no doa_camera entry; every text then reads as
        // empty, which leads to the branch without a hint below.
        const Value* value = block ? block->get(key) : nullptr;
        return value && value->is_text() ? value->as_text() : std::string();
    };
    const std::string hint = text_of("audio_device_hint");

    views::DoaCameraWindow::DeviceProvider device_provider;
    int n_ch = views::DoaCameraWindow::DEFAULT_INPUT_CHANNELS;
    if (!hint.empty()) {
        // A non-empty hint can only have come out of `block`, so it isn't null here.
        const Value* channels = block->get("audio_channels");
        const std::optional<int> asked = channels ? doa::whole_number(*channels) : std::nullopt;
        // The profile's count is used when it is a whole number above 0, otherwise the smallest
        // count the engine takes. With audio_channels at 0 and a minimum of 6 the window gets 6.
        n_ch = asked && *asked > 0 ? *asked : spec.min_channels();
        devices_._pin_doa_audio_host_api(text_of("audio_host_api"));
        device_provider = [&devices = devices_, hint, n_ch](views::DoaCameraWindow::DeviceAnswer answer) {
            devices._find_doa_capture_device(hint, n_ch, std::move(answer));
        };
    } else {
        // Without a hint the channel count stays at the window's default, and the device is found
        // by the same lookup the sphere window uses.
        device_provider = [&devices = devices_](views::DoaCameraWindow::DeviceAnswer answer) {
            devices._find_velmora_raw_wkm(std::move(answer));
        };
    }
    views::DoaCameraWindowOptions options{
        .input_broker = devices_.input_broker().get(),
        .camera_vid_pid = vid_pid,
        .rescan_callback = [&devices = devices_] { devices._rescan_audio_devices(); },
        .kit = kit,
        .kit_label = kits::kit_registry().hardware_display_label(kit),
        .engine_spec = spec,
        .input_channels = n_ch,
        .view_settings = _doa_view_settings(kit),
        // Bound to the kit the window was built for, whatever the slot selects later.
        .on_view_change =
            [this, kit](const Value& values) {
                _store_doa_view_cfg(kit, values.is_object() ? values.as_object() : Object());
            },
        .ring_allowed = kit_allows_ring(kit),
    };
    views::DoaCameraWindow* window =
        make_doa_camera_window(&ctx_.window, std::move(device_provider), std::move(calibration), std::move(options));
    const auto [az, el] = _doa_trim_for_kit(kit);
    // A zero trim leaves the canvas alone and the log silent. One axis off zero is enough to set
    // both.
    if (az != 0.0 || el != 0.0) {
        window->camera_canvas().set_angle_trim(az, el);
        foundation::write_err("[doa-cam] dot trim from tarkel_config: az=" + signed_degrees(az) +
                              "\u00b0 el=" + signed_degrees(el) + "\u00b0\n");
    }
    return window;
}

// Takes the kit's spec and sets its search mode from the stored view. The one-dimensional search
// needs all three: three_d stored as off, a ring search that can run, and a kit that allows it.
// With three_d off on a machine without the ring search, the full grid is still used.
doa::EngineSpec LaunchersSlice::_engine_spec_for_slot(const std::string&, const std::string& kit) const {
    const doa::EngineSpec spec =
        doa::EngineSpec::for_kit(kit, [](std::string_view id) { return kits::kit_registry().doa_camera_config(id); });
    const Object view = _doa_view_cfg(kit);
    const Value* stored = view.find("three_d");
    // The search grid is fixed when the tracker is made and goes into a take's sidecar: a 1-D
    // choice holds only where the ring can run.
    const bool three_d =
        !stored || stored->truthy() || !(ring_search_available && ring_search_available()) || !kit_allows_ring(kit);
    return doa::spec_for_search_mode(spec, three_d);
}

// Passes the current spec to the slot's open camera window. A window built for another kit is left
// alone here; closing it is the work of _sync_live_doa_window.
void LaunchersSlice::_sync_doa_engine_spec(const FileWidget& fw, const std::optional<std::string>& kit_id) {
    const std::string path = fw.file_path().toStdString();
    const QPointer<QWidget>* found = _doa_windows.find(path);
    auto* window = found ? qobject_cast<views::DoaCameraWindow*>(found->data()) : nullptr;
    if (!window || !kit_id || window->kit() != *kit_id) return;
    try {
        window->set_engine_spec(_engine_spec_for_slot(path, *kit_id));
    } catch (const std::exception& error) {
        foundation::write_err("[doa-cam] engine spec sync failed: " + foundation::describe_error(error) + "\n");
    }
}

// Closes the slot's window once the slot is no longer a recorder, has left the registry or has
// changed its kit.
void LaunchersSlice::_sync_live_doa_window(const FileWidget& fw) {
    const std::string path = fw.file_path().toStdString();
    const QPointer<QWidget>* found = _doa_windows.find(path);
    if (!found) return;
    const std::string kit = fw.selected_hardware().toStdString();
    bool keep = fw.is_recorder();
    if (const auto* camera = dynamic_cast<const doa::DoaCaptureWindow*>(found->data())) {
        // Having a DoA camera isn't enough: the window was built with one kit's calibration,
        // device and spec, so the slot has to be on that same kit.
        keep = keep && kit_has_doa_camera(kit) && files_.registry().find(path) && camera->kit() == kit;
    } else {
        // The sphere window has no kit of its own: it fits while the slot stays on the Pellow kit.
        keep = keep && kit == PELLOW_KIT && files_.registry().find(path);
    }
    if (!keep) _close_doa_window(path);
}

void LaunchersSlice::_sync_all_live_doa_windows() {
    // Walks a copy of the list, so a change to the blocks during a sync can't invalidate the loop.
    for (const FileWidget* fw : std::vector<const FileWidget*>(files_.blocks().begin(), files_.blocks().end())) {
        // Caught per block, so one failure is logged and the remaining windows are still synced.
        try {
            // The block's own route to its DoA window, the one every slice's kit change takes.
            if (FileRowActions* actions = fw->row_actions()) actions->sync_live_doa_window(*fw);
        } catch (const std::exception& error) {
            foundation::write_err("[doa-cam] sync failed for " + fw->file_path().toStdString() + ": " +
                                  foundation::describe_error(error) + "\n");
        }
    }
}

// The entry leaves the registry before the window is closed, so a click that follows builds a new
// window even if this one is still winding down.
void LaunchersSlice::_close_doa_window(const std::string& path) {
    const QPointer<QWidget> window = take(_doa_windows, path);
    if (!window) return;
    try {
        // The camera window has a close of its own for calls from the program; the sphere window
        // takes the ordinary one.
        if (auto* camera = qobject_cast<views::DoaCameraWindow*>(window.data()))
            camera->close_programmatically();
        else
            window->close();
    } catch (const std::exception& error) {
        foundation::write_err("[doa-cam] close failed: " + foundation::describe_error(error) + "\n");
    }
}

void LaunchersSlice::_raise_doa_window(const std::string& path) {
    const QPointer<QWidget>* found = _doa_windows.find(path);
    if (!found || !*found) return;
    QWidget& window = **found;
    try {
        // Restored first, because raising a minimized window doesn't bring it back on screen.
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
    } catch (const std::exception& error) {
        foundation::write_err("[doa-cam] raise failed: " + foundation::describe_error(error) + "\n");
    }
}

// Erases the entry only if its window is gone or is the very object that died. A newer window may
// stand under the same path by then and has to stay registered. The pointer can already read null
// when the signal arrives, hence the first test. `gone` is in its destructor, so it is only
// compared and not used.
void LaunchersSlice::_on_doa_window_destroyed(const std::string& path, const QObject* gone) {
    const QPointer<QWidget>* found = _doa_windows.find(path);
    if (found && (!*found || static_cast<const QObject*>(found->data()) == gone)) _doa_windows.erase(path);
}

}  // namespace tarkel::gui
