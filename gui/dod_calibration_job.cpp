#include "gui/dod_calibration_job.h"

#include "calibration/dod_error.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/product/product.h"
#include "foundation/error.h"
#include "foundation/stack_trace.h"
#include "foundation/worker_set.h"
#include "signal/invalid_argument.h"

#include <QtCore/QMetaObject>

#include <utility>

namespace tarkel::gui {

DodCalibrationOutcome dod_calibration_outcome(const std::exception_ptr& error) {
    using Kind = DodCalibrationOutcome::Kind;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return {Kind::cancelled, {}, {}};
    } catch (const signal::InvalidArgument& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const ubf::UbfError& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const calibration::DodError& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const std::exception& e) {
        return {Kind::failed, {}, foundation::describe_error(e)};
    } catch (...) {
        return {Kind::failed, {}, foundation::exception_type_name(std::current_exception()) + ": "};
    }
}

DodCalibrationJob::DodCalibrationJob(std::shared_ptr<foundation::Launcher> launcher, DodGenerator generator,
                                     QObject* parent)
    : QObject(parent),
      generator_(std::move(generator)),
      workers_(std::make_unique<foundation::WorkerSet>(std::move(launcher))) {
    qRegisterMetaType<DodCalibrationOutcome>();
}

DodCalibrationJob::~DodCalibrationJob() {
    stop_.request_stop();
    workers_->stop_all();
}

void DodCalibrationJob::start(const DodCalibrationRequest& request) {
    running_ = true;
    // The body holds copies of the request and the generator. It reaches the job only through
    // queued calls, which run on the GUI thread and which Qt drops once the job is gone; the job
    // joins the body before it goes, so `this` is alive whenever the body posts.
    auto body = [this, request, generator = generator_, stop = stop_.get_token()](std::stop_token) {
        const ubf::product::CalibrationHooks hooks{
            .progress =
                [this](std::string_view stage, double fraction) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, text = QString::fromUtf8(stage.data(), static_cast<qsizetype>(stage.size())),
                         fraction] { emit progress(text, fraction); },
                        Qt::QueuedConnection);
                },
            .stop = stop};
        DodCalibrationOutcome outcome;
        try {
            outcome = {DodCalibrationOutcome::Kind::written, generator(request, hooks), {}};
        } catch (...) {
            outcome = dod_calibration_outcome(std::current_exception());
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                running_ = false;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    };
    workers_->start("dod-calibrate", std::move(body), [stop = stop_]() mutable { stop.request_stop(); });
}

void DodCalibrationJob::cancel() { stop_.request_stop(); }

}  // namespace tarkel::gui
