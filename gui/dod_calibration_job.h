#pragma once
#include "gui/window_deps.h"  // DodCalibrationRequest, DodGenerator

#include <QtCore/QObject>
#include <QtCore/QString>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

namespace tarkel::foundation {
class WorkerSet;
}

namespace tarkel::gui {

/// How one calibration run ended.
struct DodCalibrationOutcome {
    enum class Kind {
        written,        ///< `path` holds the file written
        invalid_input,  ///< a request, take or file refused; `message` is its reason alone
        failed,         ///< any other error; `message` is "{Type}: {message}"
        cancelled,      ///< stopped on request; nothing was written
    };
    Kind kind = Kind::cancelled;
    std::filesystem::path path;
    std::string message;
};

/// One Generate Calibration run on a worker: the generator runs through the window's launcher,
/// never on the GUI thread, with copies of the request; its stages and the outcome are posted to
/// the GUI thread as signals. The worker touches no widget. Destroying a running job cancels and
/// joins it. GUI thread.
class DodCalibrationJob final : public QObject {
    Q_OBJECT
public:
    DodCalibrationJob(std::shared_ptr<foundation::Launcher> launcher, DodGenerator generator,
                      QObject* parent = nullptr);
    ~DodCalibrationJob() override;

    /// Starts the run; once per job.
    void start(const DodCalibrationRequest& request);
    /// Asks the run to stop at its next check; it then ends in the cancelled outcome.
    void cancel();
    /// Whether a run was started and its outcome not yet delivered.
    [[nodiscard]] bool running() const { return running_; }

signals:
    /// The generator's stage (its own words, e.g. "talker levels") and its share done, 0 to 1.
    void progress(const QString& stage, double fraction);
    /// Once, after the worker's body has returned.
    void finished(const tarkel::gui::DodCalibrationOutcome& outcome);

private:
    DodGenerator generator_;
    std::stop_source stop_;
    std::unique_ptr<foundation::WorkerSet> workers_;
    bool running_ = false;
};

/// The outcome a generator's error gives: invalid input for signal::InvalidArgument (and its
/// kinds), ubf::UbfError and calibration::DodError, cancelled for tarkel::Cancelled, else failed
/// with the error's bare type name, ": " and its message.
[[nodiscard]] DodCalibrationOutcome dod_calibration_outcome(const std::exception_ptr& error);

}  // namespace tarkel::gui

Q_DECLARE_METATYPE(tarkel::gui::DodCalibrationOutcome)
