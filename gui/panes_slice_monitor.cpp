// PanesSlice, this file's share: live monitoring of one track pane: the L buttons, the standalone
// microphone monitor and its hand-off to the render of a take.
#include "audio/audio_broker.h"
#include "audio/live_mic_monitor.h"
#include "audio/live_monitor.h"
#include "foundation/stack_trace.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_job.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "kits/processors.h"
#include "views/processor_pane.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

namespace tarkel::gui {
namespace {

using foundation::fill;

// The window's live monitor, which the audio layer keeps apart from the render job's interface.
class MonitorFeed final : public LiveFeed {
public:
    explicit MonitorFeed(std::shared_ptr<audio::LiveMonitor> monitor) : monitor_(std::move(monitor)) {}
    [[nodiscard]] bool is_active() const override { return monitor_->is_active(); }
    void feed(signal::AudioView samples) override { monitor_->feed(samples); }

private:
    std::shared_ptr<audio::LiveMonitor> monitor_;
};

// A pane's source stream as the microphone monitor drives it.
class MonitorStream final : public audio::LiveSourceStream {
public:
    explicit MonitorStream(std::unique_ptr<kits::SourceStream> inner) : inner_(std::move(inner)) {}
    signal::AudioBuffer chunk(signal::AudioView audio_slice, double sample_rate) override {
        return inner_->chunk(audio_slice, sample_rate);
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<kits::SourceStream> inner_;
};

audio::LiveSourceFactory monitor_factory(kits::SourceFactory factory) {
    return [factory = std::move(factory)]() -> std::unique_ptr<audio::LiveSourceStream> {
        return std::make_unique<MonitorStream>(factory());
    };
}

// The program never checks an L button, and its unchecking must not reach the toggle handler.
void uncheck_silently(ProcessorPane& pp) {
    QPushButton& btn = *pp.monitor_btn();
    const QSignalBlocker quiet(btn);
    btn.setChecked(false);
}

}  // namespace

std::optional<kits::SourceFactory> PanesSlice::_raw_channel_factory(PaneId proc_id) const {
    const auto [pane, fw] = find_pane(proc_id);
    if (!pane || !fw) return std::nullopt;
    const LoadedFile* lf = file_of(*fw);
    if (!lf) return std::nullopt;
    const std::optional<int> column = lf->channel_index_for_label(pane->selected_source().toStdString());
    if (!column) return std::nullopt;
    return kits::_channel_factory(*column);
}

std::optional<kits::SourceFactory> PanesSlice::monitor_source_factory(PaneId proc_id, const std::string& source) const {
    if (std::optional<kits::SourceFactory> factory = _lookup_factory(proc_id, source)) return factory;
    return _raw_channel_factory(proc_id);
}

int PanesSlice::monitor_rate(const ProcessorPane& pp, const FileWidget& fw) const {
    const std::optional<std::string> hw_id = _pane_hw_id(pp, fw);
    return _pane_output_sr(hw_id ? std::optional<std::string_view>(*hw_id) : std::nullopt, selected_input.get().rate,
                           &pp);
}

void PanesSlice::_on_proc_monitor_toggled(PaneId proc_id, bool enabled) {
    if (enabled) {
        const auto [pp, fw] = find_pane(proc_id);
        if (pp && fw && kits::kit_registry().kit_has_loopback(_pane_hw_id(*pp, *fw))) {
            uncheck_silently(*pp);
            return;
        }
        _stop_mic_monitor();
        const PaneId armed = _monitor_proc_id->load();
        if (armed != NO_PANE && armed != proc_id)
            if (ProcessorPane* previous = find_pane(armed).first) uncheck_silently(*previous);
        _monitor_proc_id->store(proc_id);
        if (!_start_mic_monitor(proc_id)) {
            if (ProcessorPane* pane = find_pane(proc_id).first) uncheck_silently(*pane);
            _monitor_proc_id->store(NO_PANE);
        }
    } else if (_monitor_proc_id->load() == proc_id) {
        _stop_mic_monitor();
        _monitor_proc_id->store(NO_PANE);
        ctx_.show_status(tr("Live monitoring off."));
    }
    update_monitor_btn_enabled_states();
}

bool PanesSlice::_start_mic_monitor(PaneId proc_id) {
    const auto [pp, fw] = find_pane(proc_id);
    if (!pp || !fw) {
        ctx_.show_status(tr("Live monitoring: track not found."));
        return false;
    }
    const std::string source = pp->selected_source().toStdString();
    if (kits::names_no_source(source)) {
        ctx_.show_status(tr("Live monitoring: pick a source first."));
        return false;
    }
    const std::optional<kits::SourceFactory> factory = monitor_source_factory(proc_id, source);
    if (!factory) {
        ctx_.show_status(fill(tr("Live monitoring: no factory for '{source}'."), {{"source", source}}));
        return false;
    }
    const int rate = monitor_rate(*pp, *fw);
    live_monitor_->set_volume(std::pow(10.0, pp->selected_gain_db() / 20.0));
    live_monitor_->set_feed_rate(rate);

    // During a take the armed pane's render feeds the output, so one kit instance serves both.
    if (recording_path.get()) {
        live_monitor_->set_active(true);
        ctx_.show_status(fill(tr("Live monitoring (recording): {source}"), {{"source", source}}));
        return true;
    }
    if (!selected_input.get().device_idx || !_input_broker) {
        ctx_.show_status(tr("Live monitoring: no input device selected."));
        return false;
    }
    try {
        _mic_monitor = std::make_unique<audio::LiveMicMonitor>(
            *_input_broker, *live_monitor_, monitor_factory(*factory), *selected_input.get().device_idx,
            selected_input.get().channels, selected_input.get().rate);
        live_monitor_->set_active(true);
        // The capture opens on the broker's worker; a refusal is shown as a thrown one would be,
        // while this monitor is still the one running.
        const std::uint64_t started = ++mic_monitor_starts_;
        _mic_monitor->start_async(
            [this, post = mailbox_.poster(), started, proc_id](const std::optional<std::string>& failure) {
                if (!failure) return;
                post([this, started, proc_id, failure] {
                    if (!_mic_monitor || mic_monitor_starts_ != started) return;
                    ctx_.show_status(fill(tr("Live monitoring: {error}"), {{"error", "BrokerError: " + *failure}}));
                    _stop_mic_monitor();
                    if (_monitor_proc_id->load() == proc_id) {
                        if (ProcessorPane* pane = find_pane(proc_id).first) uncheck_silently(*pane);
                        _monitor_proc_id->store(NO_PANE);
                    }
                    update_monitor_btn_enabled_states();
                });
            });
    } catch (const std::exception& error) {
        ctx_.show_status(fill(tr("Live monitoring: {error}"), {{"error", foundation::describe_error(error)}}));
        _stop_mic_monitor();
        return false;
    }
    ctx_.show_status(fill(tr("Live monitoring: {source}"), {{"source", source}}));
    return true;
}

std::shared_ptr<LiveFeed> PanesSlice::live_feed(OwnerKey<RenderSlice>) const {
    return std::make_shared<MonitorFeed>(live_monitor_);
}

void PanesSlice::_set_monitor_device(std::optional<int> device_idx) { live_monitor_->set_device(device_idx); }

void PanesSlice::_close_live_monitor() { live_monitor_->close(); }

void PanesSlice::_stop_mic_monitor() {
    if (_mic_monitor) {
        try {
            _mic_monitor->stop_async();
        } catch (...) {
            // The monitor is dropped whatever its stop said.
        }
        _mic_monitor.reset();
    }
    try {
        live_monitor_->set_active(false);
    } catch (...) {
        // A stream that would not close is gone with the monitor's state all the same.
    }
}

void PanesSlice::resume_mic_monitor_after_recording() {
    const PaneId armed = _monitor_proc_id->load();
    if (armed == NO_PANE || _mic_monitor) return;
    if (_start_mic_monitor(armed)) return;
    if (ProcessorPane* pp = find_pane(armed).first) uncheck_silently(*pp);
    _monitor_proc_id->store(NO_PANE);
    // The take's hand-off left the output open; with nothing armed it would stay open silent.
    _stop_mic_monitor();
}

void PanesSlice::_restart_mic_monitor_if_active(PaneId proc_id) {
    if (_monitor_proc_id->load() != proc_id || !_mic_monitor) return;
    const auto [pp, fw] = find_pane(proc_id);
    if (!pp || !fw) return;
    const std::string source = pp->selected_source().toStdString();
    if (kits::names_no_source(source)) {
        _stop_mic_monitor();
        uncheck_silently(*pp);
        _monitor_proc_id->store(NO_PANE);
        return;
    }
    const std::optional<kits::SourceFactory> factory = monitor_source_factory(proc_id, source);
    if (!factory) {
        // Armed and silent: the L stays checked until the user or the end of a take moves on.
        _stop_mic_monitor();
        return;
    }
    live_monitor_->set_feed_rate(monitor_rate(*pp, *fw));
    // In place, so the capture stream stays open and its warm-up is never heard again.
    if (_mic_monitor->swap_streams(monitor_factory(*factory))) return;
    _stop_mic_monitor();
    (void)_start_mic_monitor(proc_id);
}

void PanesSlice::update_monitor_btn_enabled_states() {
    const bool recording =
        std::ranges::any_of(registry.get().items(), [](const FileRegistry::Item& item) { return item.second->live(); });
    if (recording && _mic_monitor) {
        // Handed off: the output stays open for the take's render of the armed pane.
        try {
            _mic_monitor->stop_async();
        } catch (...) {
            // Dropped whatever its stop said.
        }
        _mic_monitor.reset();
    }
    const kits::KitRegistry& kits_registry = kits::kit_registry();
    for (const FileRegistry::Item& item : registry.get().items()) {
        FileWidget* fw = block_for(item.first);
        if (!fw) continue;
        // Monitoring is a live-input feature: imported recordings never show an L.
        const bool slot = fw->file_path().toStdString().starts_with(LIVE_KEY_PREFIX);
        for (ProcessorPane* pp : fw->processor_panes({})) {
            const PaneId id = pp->proc_id();
            pp->set_config_enabled(_pane_has_mode(id) && !recording && id != _monitor_proc_id->load());
            QPushButton& btn = *pp->monitor_btn();
            btn.setVisible(slot);
            if (!slot) continue;
            if (kits_registry.kit_has_loopback(_pane_hw_id(*pp, *fw))) {
                if (_monitor_proc_id->load() == id) {
                    _stop_mic_monitor();
                    _monitor_proc_id->store(NO_PANE);
                }
                if (btn.isChecked()) uncheck_silently(*pp);
                btn.setEnabled(false);
                btn.setToolTip(tr("Live monitoring isn't available on an echo-cancelling track."));
            } else {
                btn.setToolTip(QString());
                btn.setEnabled(true);
            }
        }
    }
}

}  // namespace tarkel::gui
