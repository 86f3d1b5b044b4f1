#include "views/doa_sphere_window.h"

#include "audio/block_ring.h"
#include "doa/camera_self_heal.h"
#include "foundation/console.h"
#include "foundation/parked_workers.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "streaming/pellow.h"
#include "streaming/pellow_capsules.h"
#include "streaming/pellow_doa_light.h"
#include "views/cascading_combo_box.h"
#include "views/doa_sphere_widget.h"
#include "views/mic_stream_status.h"
#include "views/slot_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QHideEvent>
#include <QtGui/QPalette>
#include <QtGui/QShowEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tarkel::views {

namespace {

constexpr float INT32_SCALE = 1.0f / 2147483648.0f;  // 2^-31
// The longest block the queue takes, in frames; the broker delivers 128.
constexpr std::size_t MAX_BLOCK_FRAMES = 2048;

void close_quietly(streaming::PellowEstimator& estimator) {
    try {
        estimator.close();
    } catch (const std::exception&) {
        // A failing close leaves nothing the window could mend.
    }
}

}  // namespace

/// A failure of the audio path as the status line names it.
struct SphereError {
    std::string type;
    std::string message;
};

/// What lives as long as the window and every run shares: the sticky error slot, the first-block
/// flag and the message the worker last reported.
struct SphereWindowShared {
    std::atomic<std::shared_ptr<const SphereError>> cb_err;
    std::atomic<bool> first_cb_logged{false};
    std::mutex last_error_mutex;
    std::optional<std::string> last_error;
    bool diag = false;
    std::function<double()> clock;
};

/// The estimator a settings change asks for.
struct EstimatorChoice {
    std::string algorithm;
    bool three_d = false;
};

/// One run of the audio path, from a start to its stop: the capture callback and the worker hold
/// it, never the window, so a worker that outlives its stop keeps this run's queue and (empty)
/// estimator slot and never reaches the next run's.
///
/// A settings change replaces the estimator on the worker, between two blocks: the close of the
/// old one and the build of the new one can take long (the kit module's instance goes and comes,
/// and the close waits for the block in progress), and the window goes on showing the last
/// reading meanwhile.
struct SphereTrackingRun {
    using MakeEstimator = std::function<std::unique_ptr<streaming::PellowEstimator>(const std::string&, bool)>;

    SphereTrackingRun(std::array<int, 4> columns, std::shared_ptr<SphereWindowShared> shared_state, MakeEstimator make)
        : channels(columns),
          shared(std::move(shared_state)),
          make_estimator(std::move(make)),
          ring(DoaWindow::QUEUE_BLOCKS, 4, MAX_BLOCK_FRAMES) {}

    void on_chunk(const audio::CaptureBlock& block, std::string_view dtype_name) noexcept;
    void work();
    void report(const std::exception& error);
    /// Any thread: the worker replaces the estimator with `choice`'s at its next look, unless
    /// none is installed (one that failed to build stays missing until the next start). A later
    /// choice asked for before that look replaces this one.
    void ask_for(EstimatorChoice choice);
    /// The worker: the replacement asked for, if any.
    void replace_if_asked();

    const std::array<int, 4> channels;
    const std::shared_ptr<SphereWindowShared> shared;
    const MakeEstimator make_estimator;
    audio::BlockRing ring;
    std::atomic<bool> stop{false};
    std::atomic<bool> asked{false};
    std::mutex choice_lock;
    std::optional<EstimatorChoice> choice;  // guarded by choice_lock
    std::mutex stream_lock;
    std::shared_ptr<streaming::PellowEstimator> stream;  // guarded by stream_lock
    std::mutex latest_lock;
    std::optional<streaming::PellowDoaReading> latest;  // guarded by latest_lock
};

void SphereTrackingRun::on_chunk(const audio::CaptureBlock& block, std::string_view dtype_name) noexcept {
    try {
        if (!shared->first_cb_logged.exchange(true))
            foundation::write_err("[doa] first broker chunk: shape=(" + std::to_string(block.frames) + ", " +
                                  std::to_string(block.channels) + ") dtype=" + std::string(dtype_name) + "\n");
        const int widest = *std::max_element(channels.begin(), channels.end());
        if (widest < 0 || block.channels <= static_cast<std::size_t>(widest)) return;
        if (block.frames > MAX_BLOCK_FRAMES)
            throw Error("a block of " + std::to_string(block.frames) + " frames is longer than the queue takes");
        audio::BlockRing::Block* slot = ring.slot_to_fill();
        if (!slot) return;  // full: the newest block goes, the queued ones stay
        const bool int32 = dtype_name == "int32";
        for (std::size_t r = 0; r < 4; ++r) {
            float* row = slot->row(r);
            const auto column = static_cast<std::size_t>(channels[r]);
            for (std::size_t f = 0; f < block.frames; ++f) {
                const std::size_t at = f * block.channels + column;
                row[f] = block.format == audio::SampleFormat::int32
                             ? static_cast<float>(block.int32()[at]) * (int32 ? INT32_SCALE : 1.0f)
                             : block.float32()[at];
            }
        }
        // The columns hold the raw capsules W, L, R, Z; the estimators take B-format.
        streaming::capsules_to_bformat({slot->row(0), slot->row(1), slot->row(2), slot->row(3)}, block.frames);
        slot->frames = block.frames;
        ring.publish();
    } catch (const std::exception& error) {
        shared->cb_err.store(
            std::make_shared<const SphereError>(SphereError{foundation::error_kind(error), error.what()}));
    } catch (...) {
        shared->cb_err.store(std::make_shared<const SphereError>(SphereError{"Error", "unknown error"}));
    }
}

void SphereTrackingRun::report(const std::exception& error) {
    const std::string message = error.what();
    {
        const std::lock_guard lock(shared->last_error_mutex);
        if (shared->last_error != message) {
            shared->last_error = message;
            foundation::write_err("[doa-window:worker] " + foundation::describe_error(error) + "\n");
            foundation::write_err(foundation::format_exception(std::current_exception()));
        }
    }
    shared->cb_err.store(std::make_shared<const SphereError>(SphereError{foundation::error_kind(error), message}));
}

void SphereTrackingRun::ask_for(EstimatorChoice wanted) {
    {
        const std::lock_guard lock(choice_lock);
        choice = std::move(wanted);
    }
    asked.store(true);
}

void SphereTrackingRun::replace_if_asked() {
    if (!asked.exchange(false)) return;
    std::optional<EstimatorChoice> wanted;
    {
        const std::lock_guard lock(choice_lock);
        wanted.swap(choice);
    }
    if (!wanted) return;
    std::shared_ptr<streaming::PellowEstimator> old;
    {
        const std::lock_guard lock(stream_lock);
        old.swap(stream);
    }
    if (!old) return;
    close_quietly(*old);
    std::shared_ptr<streaming::PellowEstimator> fresh;
    try {
        fresh = make_estimator(wanted->algorithm, wanted->three_d);
    } catch (const std::exception& error) {
        // The stream runs on without an estimator; the sticky error keeps the reason in view.
        shared->cb_err.store(
            std::make_shared<const SphereError>(SphereError{foundation::error_kind(error), error.what()}));
        return;
    }
    {
        // The stop sets its flag before it takes the estimator out: one built after that is this
        // worker's to close.
        const std::lock_guard lock(stream_lock);
        if (!stop.load()) {
            stream = std::move(fresh);
            return;
        }
    }
    close_quietly(*fresh);
}

void SphereTrackingRun::work() {
    std::int64_t diag_qsum = 0, diag_qcnt = 0, diag_emits = 0;
    double diag_chunk_ms = 0.0;
    double diag_t0 = shared->clock();
    while (!stop.load()) {
        // The producer never signals (it must not lock or wait): look every millisecond, 50 ms.
        bool any = false;
        for (int i = 0; i < 50 && !stop.load(); ++i) {
            replace_if_asked();
            if (ring.front()) {
                any = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!any) continue;
        // This pass: what has gathered by now, one block per estimator call, in arrival order.
        std::size_t pending = ring.size();
        if (shared->diag) {
            diag_qsum += static_cast<std::int64_t>(pending);
            ++diag_qcnt;
        }
        for (; pending > 0; --pending) {
            replace_if_asked();
            const audio::BlockRing::Block& block = *ring.front();
            std::optional<streaming::PellowDoaReading> reading;
            bool abandon = false;
            try {
                const double t_chunk = shared->diag ? shared->clock() : 0.0;
                {
                    const std::lock_guard lock(stream_lock);
                    if (!stream) {
                        abandon = true;
                    } else {
                        const auto view = [&](std::size_t r) {
                            return signal::AudioView::vector(std::span<const float>(block.row(r), block.frames));
                        };
                        reading = stream->chunk(view(0), view(1), view(2), view(3));
                    }
                }
                if (shared->diag) diag_chunk_ms += (shared->clock() - t_chunk) * 1000.0;
            } catch (const std::exception& error) {
                report(error);
                abandon = true;
            }
            ring.pop();
            if (abandon) {
                for (--pending; pending > 0; --pending) ring.pop();
                break;
            }
            // A reading that is not finite cannot be drawn or rounded: the last one stands.
            if (!std::isfinite(reading->azimuth_deg) || !std::isfinite(reading->elevation_deg) ||
                !std::isfinite(reading->intensity))
                continue;
            {
                const std::lock_guard lock(latest_lock);
                latest = reading;
            }
            if (shared->diag) ++diag_emits;
        }
        if (shared->diag) {
            const double now = shared->clock();
            const double secs = now - diag_t0;
            if (secs >= 1.0) {
                foundation::write_err(
                    "[doa-diag] q_avg=" +
                    foundation::format_fixed(
                        static_cast<double>(diag_qsum) / static_cast<double>(std::max<std::int64_t>(diag_qcnt, 1)), 1) +
                    " drains/s=" + foundation::format_fixed(static_cast<double>(diag_qcnt) / secs, 1) +
                    " chunk_ms/s=" + foundation::format_fixed(diag_chunk_ms / secs, 1) +
                    " emits/s=" + foundation::format_fixed(static_cast<double>(diag_emits) / secs, 1) + "\n");
                diag_t0 = now;
                diag_qsum = diag_qcnt = diag_emits = 0;
                diag_chunk_ms = 0.0;
            }
        }
    }
}

QString sphere_readout_text(double azimuth_deg, double elevation_deg) {
    // nearbyint rounds half to even in the default rounding mode.
    const long long horiz = ((static_cast<long long>(std::nearbyint(azimuth_deg)) % 360) + 360) % 360;
    const long long elev = static_cast<long long>(std::nearbyint(elevation_deg));
    const QString elev_text =
        (elev < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(std::llabs(elev));
    return QCoreApplication::translate("DoaWindow", "HORIZ: {horiz}°    ELEV: {elev}°")
        .replace(QStringLiteral("{horiz}"), QString::number(horiz).rightJustified(3, u' '))
        .replace(QStringLiteral("{elev}"), elev_text.rightJustified(3, u' '));
}

DoaWindow::DoaWindow(QWidget* parent, DeviceProvider device_provider, int ch_w, int ch_x, int ch_y, int ch_z,
                     const foundation::Value& viz_config, audio::InputBroker* input_broker,
                     const foundation::Value& view_settings,
                     std::function<void(const foundation::Value&)> on_view_change, DoaWindowSeams seams)
    : QDialog(parent),
      device_provider_(std::move(device_provider)),
      input_broker_(input_broker),
      channels_{ch_w, ch_x, ch_y, ch_z},
      on_view_change_(std::move(on_view_change)),
      seams_(std::move(seams)),
      shared_(std::make_shared<SphereWindowShared>()) {
    if (!seams_.make_estimator)
        seams_.make_estimator = [](const std::string& algorithm,
                                   bool three_d) -> std::unique_ptr<streaming::PellowEstimator> {
            if (algorithm == "light") return std::make_unique<streaming::PellowDoaLightStream>();
            return std::make_unique<streaming::PellowDoaStream>(three_d);
        };
    if (!seams_.clock)
        seams_.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    const char* diag = std::getenv("DOA_DIAG");
    shared_->diag = diag && std::string_view(diag) == "1";
    shared_->clock = seams_.clock;

    setWindowTitle(QCoreApplication::translate("DoaWindow", "DoA"));
    setWindowFlag(Qt::Window, true);

    if (view_settings.is_object()) {
        const foundation::Object& settings = view_settings.as_object();
        const foundation::Value* algorithm = settings.find("algorithm");
        if (algorithm && algorithm->is_text() && algorithm->as_text() == "light") algorithm_ = "light";
        const foundation::Value* three_d = settings.find("three_d");
        standard_three_d_ = three_d && three_d->truthy();
    }
    three_d_mode_ = algorithm_ == "standard" && standard_three_d_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    // The status line lies over the top of the sphere rather than in the column, so that it comes
    // and goes without moving the controls or the sphere; a device's reason can be long: it
    // wraps within the sphere's width. Its ground is the sphere's, so that it reads over the legend.
    status_label_ = new QLabel(QCoreApplication::translate("DoaWindow", "Opening mic…"), this);
    status_label_->setStyleSheet(QStringLiteral("color:#c0392b; padding: 0 4px;"));
    status_label_->setWordWrap(true);
    status_label_->setAutoFillBackground(true);
    QPalette ground = status_label_->palette();
    ground.setColor(QPalette::Window, DoaSphereWidget::bg_colour());
    status_label_->setPalette(ground);
    status_label_->hide();

    auto* row = new QHBoxLayout();
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(16);
    row->addWidget(new QLabel(QCoreApplication::translate("DoaWindow", "Algorithm:"), this));
    algo_combo_ = new NoWheelComboBox(this);
    algo_combo_->addItem(QCoreApplication::translate("DoaWindow", "Standard (4-mic)"), QStringLiteral("standard"));
    algo_combo_->addItem(QCoreApplication::translate("DoaWindow", "Light (3-mic)"), QStringLiteral("light"));
    algo_combo_->setCurrentIndex(std::max(0, algo_combo_->findData(QString::fromStdString(algorithm_))));
    algo_combo_->setStatusTip(QCoreApplication::translate(
        "DoaWindow",
        "Which direction-of-arrival (DoA) estimator drives the view. Standard: 4-mic (W/X/Y/Z), finds azimuth and "
        "elevation. Light: 3-mic (W/X/Y), azimuth only and much cheaper. Switching reopens the DoA stream."));
    row->addWidget(algo_combo_);
    mode_group_ = new QButtonGroup(this);
    mode_group_->setExclusive(true);
    two_d_checkbox_ = new QCheckBox(QCoreApplication::translate("DoaWindow", "Azimuth"), this);
    two_d_checkbox_->setStatusTip(QCoreApplication::translate(
        "DoaWindow", "Azimuth only (elevation forced to the equator). The default. Toggling reopens the DoA stream."));
    three_d_checkbox_ = new QCheckBox(QCoreApplication::translate("DoaWindow", "Azimuth+Elevation"), this);
    three_d_checkbox_->setStatusTip(
        QCoreApplication::translate("DoaWindow", "Azimuth and elevation together. Toggling reopens the DoA stream."));
    mode_group_->addButton(two_d_checkbox_);
    mode_group_->addButton(three_d_checkbox_);
    (three_d_mode_ ? three_d_checkbox_ : two_d_checkbox_)->setChecked(true);
    two_d_checkbox_->setEnabled(algorithm_ != "light");
    three_d_checkbox_->setEnabled(algorithm_ != "light");
    row->addWidget(two_d_checkbox_);
    row->addWidget(three_d_checkbox_);
    row->addStretch();
    column->addLayout(row);

    sphere_ = new DoaSphereWidget(this, viz_config.is_object() ? &viz_config : nullptr);
    sphere_->set_three_d_mode(three_d_mode_);
    sphere_->installEventFilter(this);
    column->addWidget(sphere_, 1);

    readout_ = new QLabel(QCoreApplication::translate("DoaWindow", "Azimuth: —    Elevation: —"), this);
    readout_->setStyleSheet(QStringLiteral("color:#1d2230; font-family: monospace; padding: 4px 4px 0;"));
    column->addWidget(readout_);

    connect_guarded(algo_combo_, &QComboBox::currentIndexChanged, this, [this] { _on_algorithm_changed(); });
    connect_guarded(three_d_checkbox_, &QCheckBox::toggled, this,
                    [this](bool checked) { _on_three_d_toggled(checked); });

    timer_ = new QTimer(this);
    timer_->setInterval(static_cast<int>(1000.0 / REFRESH_HZ));
    connect_guarded(timer_, &QTimer::timeout, this, [this] { _tick(); });
    adjustSize();
}

DoaWindow::~DoaWindow() {
    mailbox_->close();
    _stop();
}

foundation::Value DoaWindow::current_doa_settings() const {
    foundation::Object record;
    record.set("algorithm", algorithm_);
    record.set("three_d", three_d_mode_);
    return record;
}

void DoaWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    guarded([this] { _start(); });
}

// A minimise hides the window too, and stops it: the Pellow view has no recording to feed.
void DoaWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    guarded([this] { _stop(); });
}

void DoaWindow::closeEvent(QCloseEvent* event) {
    guarded([this] { _stop(); });
    QDialog::closeEvent(event);
}

std::size_t DoaWindow::queued_blocks() const { return run_ ? run_->ring.size() : 0; }

bool DoaWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sphere_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place_status_line();
    return QDialog::eventFilter(watched, event);
}

void DoaWindow::place_status_line() {
    const QRect over = sphere_->geometry();
    status_label_->setGeometry(over.x(), over.y(), over.width(), status_label_->heightForWidth(over.width()));
    status_label_->raise();
}

void DoaWindow::show_status(const QString& text) {
    status_label_->setText(text);
    place_status_line();
    status_label_->show();
    stall_shown_ = false;
}

void DoaWindow::_start() {
    if (broker_handle_ || pending_) return;
    _subscribe_to_broker();
}

void DoaWindow::on_subscribed(std::uint64_t generation, const std::optional<std::string>& failure) {
    // A stop meanwhile queued its own leave behind this subscribe.
    if (generation != generation_ || !pending_) return;
    PendingStart started = std::move(*pending_);
    pending_.reset();
    if (failure) {
        show_status(QCoreApplication::translate("DoaWindow", "Mic in use with incompatible settings — {error}")
                        .replace(QStringLiteral("{error}"), QString::fromStdString(*failure)));
        return;
    }
    broker_handle_ = std::move(started.callback);
    run_ = std::move(started.run);
    foundation::write_err("[doa] subscribed to broker device='" + started.device_name +
                          "' idx=" + std::to_string(started.device_idx) + "\n");
    if (!_open_doa_stream()) {
        _unsubscribe_from_broker();
        return;
    }
    worker_ = foundation::start_thread("doa-sphere-worker", [run = run_] { run->work(); });
    timer_->start();
    status_label_->setText(QCoreApplication::translate("DoaWindow", "Live"));
    place_status_line();
}

void DoaWindow::_stop() {
    ++generation_;
    if (pending_) {
        // Its subscribe may still register: the leave queued behind it takes it out again.
        if (input_broker_) input_broker_->unsubscribe_async(pending_->callback, {});
        pending_.reset();
    }
    timer_->stop();
    if (run_) run_->stop = true;
    if (!worker_.wait_for(std::chrono::seconds(1)))
        foundation::guard_cleanup("the DoA sphere window's worker",
                                  [this] { foundation::park_worker(std::move(worker_)); });
    worker_ = foundation::WorkerThread();
    _unsubscribe_from_broker();
    _close_doa_stream();
    run_.reset();
}

void DoaWindow::_subscribe_to_broker() {
    if (!input_broker_) {
        // A fault of the program's wiring, not of the user's setup: left untranslated.
        show_status(
            QString::fromUtf8("DoA window built without an InputBroker — this is a wiring bug; please file an issue."));
        return;
    }
    DeviceAnswer found = [window = QPointer<DoaWindow>(this),
                          generation = generation_](const std::pair<std::optional<int>, std::string>& device) {
        // A stop or a later start came first: its own lookup answers it.
        if (window && generation == window->generation_ && !window->pending_ && !window->broker_handle_)
            window->subscribe_on(device);
    };
    try {
        if (device_provider_)
            device_provider_(std::move(found));
        else
            found({std::nullopt, {}});
    } catch (const std::exception& error) {
        show_status(QCoreApplication::translate("DoaWindow", "Device lookup failed: {error}")
                        .replace(QStringLiteral("{error}"), QString::fromUtf8(error.what())));
    }
}

void DoaWindow::subscribe_on(const std::pair<std::optional<int>, std::string>& device) {
    if (!device.first) {
        show_status(QCoreApplication::translate("DoaWindow", "No Velmora Raw mic detected — plug one in."));
        sphere_->set_doa(std::nullopt, std::nullopt);
        return;
    }
    auto run = std::make_shared<SphereTrackingRun>(channels_, shared_, seams_.make_estimator);
    pending_ =
        PendingStart{run, audio::make_subscriber([run](const audio::CaptureBlock& block, std::string_view dtype_name) {
                         run->on_chunk(block, dtype_name);
                     }),
                     *device.first, device.second};
    input_broker_->subscribe_async(
        pending_->callback, *device.first, INPUT_CHANNELS, SAMPLE_RATE,
        [post = mailbox_->poster(), this, generation = generation_](const std::optional<std::string>& failure) {
            post([this, generation, failure] { on_subscribed(generation, failure); });
        });
}

void DoaWindow::_unsubscribe_from_broker() {
    // The stop and close run on the broker's worker; the callback is out of its list already.
    if (broker_handle_ && input_broker_) input_broker_->unsubscribe_async(broker_handle_, {});
    broker_handle_.reset();
    if (run_) run_->ring.clear();
}

bool DoaWindow::_open_doa_stream() {
    if (!run_) return false;
    std::shared_ptr<streaming::PellowEstimator> stream;
    try {
        stream = seams_.make_estimator(algorithm_, three_d_mode_);
    } catch (const std::exception& error) {
        show_status(QCoreApplication::translate("DoaWindow", "Failed to start DoA stream: {error_type}: {error}")
                        .replace(QStringLiteral("{error_type}"), QString::fromStdString(foundation::error_kind(error)))
                        .replace(QStringLiteral("{error}"), QString::fromUtf8(error.what())));
        return false;
    }
    const std::lock_guard lock(run_->stream_lock);
    run_->stream = std::move(stream);
    return true;
}

void DoaWindow::_close_doa_stream() {
    if (!run_) return;
    std::shared_ptr<streaming::PellowEstimator> taken;
    {
        const std::lock_guard lock(run_->stream_lock);
        taken.swap(run_->stream);
    }
    if (taken) close_quietly(*taken);
}

void DoaWindow::_notify_view_change() {
    if (!on_view_change_) return;
    try {
        on_view_change_(current_doa_settings());
    } catch (const std::exception& error) {
        foundation::write_err("[doa] couldn't store the window's settings: " + foundation::describe_error(error) +
                              "\n");
    }
}

void DoaWindow::_on_three_d_toggled(bool checked) {
    if (checked == three_d_mode_) return;
    three_d_mode_ = checked;
    sphere_->set_three_d_mode(checked);
    if (run_) run_->ask_for({algorithm_, three_d_mode_});
    if (algorithm_ == "standard") standard_three_d_ = checked;
    _notify_view_change();
}

void DoaWindow::_on_algorithm_changed() {
    const QVariant data = algo_combo_->currentData();
    const std::string wanted = data.isValid() ? data.toString().toStdString() : "standard";
    if (wanted == algorithm_) return;
    algorithm_ = wanted;
    const bool light = algorithm_ == "light";
    const bool target = !light && standard_three_d_;
    {
        const QSignalBlocker block(three_d_checkbox_);
        (target ? three_d_checkbox_ : two_d_checkbox_)->setChecked(true);
    }
    three_d_mode_ = target;
    sphere_->set_three_d_mode(target);
    two_d_checkbox_->setEnabled(!light);
    three_d_checkbox_->setEnabled(!light);
    if (run_) run_->ask_for({algorithm_, three_d_mode_});
    _notify_view_change();
}

void DoaWindow::_tick() {
    if (const std::shared_ptr<const SphereError> error = shared_->cb_err.load()) {
        show_status(QCoreApplication::translate("DoaWindow", "DoA error: {error_type}: {error}")
                        .replace(QStringLiteral("{error_type}"), QString::fromStdString(error->type))
                        .replace(QStringLiteral("{error}"), QString::fromStdString(error->message)));
        return;
    }
    if (!run_) return;
    // A stream that stopped delivering is what the camera window's self-heal takes for a device
    // that stopped answering: the same line says so until blocks come again.
    const std::optional<double> since_block = input_broker_->seconds_since_last_callback();
    const bool stalled = since_block && *since_block > doa::CameraSelfHeal::STALL_S;
    if (stalled && !stall_shown_) {
        // This window does not reopen the stream: it waits for the device to deliver again.
        show_status(mic_stream_failed_text(
            QCoreApplication::translate("DoaWindow", "the input device stopped delivering sound"), true));
        stall_shown_ = true;
    } else if (!stalled && stall_shown_) {
        status_label_->hide();
        stall_shown_ = false;
    }
    std::optional<streaming::PellowDoaReading> reading;
    {
        const std::lock_guard lock(run_->latest_lock);
        reading = run_->latest;
    }
    if (!reading) return;
    if (!stalled && status_label_->isVisible()) status_label_->hide();
    sphere_->set_doa(reading->azimuth_deg, reading->elevation_deg, reading->intensity);
    sphere_->repaint();
    readout_->setText(sphere_readout_text(reading->azimuth_deg, reading->elevation_deg));
}

}  // namespace tarkel::views
