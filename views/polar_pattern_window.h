#pragma once
#include "polar/figures.h"        // FigureMap held by value
#include "polar/polar_pattern.h"  // FIGURE_KINDS
#include "polar/polar_records.h"  // PolarRequest, PolarResult held by value
#include "views/job_runner.h"     // JobHandle held by value

#include <QtCore/QString>
#include <QtWidgets/QDialog>  // base class

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCloseEvent;
class QEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace tarkel::views {
class CascadingComboBox;
class FigureLabel;
struct PolarServices;
namespace testing {
class PolarPatternWindowProbe;
}

/// The name Save suggests for figure `kind` of a result: its title, stimulus and kind joined by
/// "_", every code point that is neither a letter nor a number (foundation::is_letter_or_number)
/// turned into one "_", the outer underscores removed, then ".png".
[[nodiscard]] std::string suggested_figure_name(std::string_view title, std::string_view stimulus,
                                                std::string_view kind);

/// The measurements a Polar Pattern window's runs have loaded, by file. Workers look up and store
/// from their threads, the window empties it on close; each of these holds the lock for that one
/// step only, so a load runs outside it and the later of two stores wins. Workers hold it weakly:
/// a destroyed window's map is never touched.
class MeasurementCache {
public:
    [[nodiscard]] std::shared_ptr<const polar::Measurement> find(const std::filesystem::path& file) const;
    void store(const std::filesystem::path& file, std::shared_ptr<const polar::Measurement> measurement);
    void clear();
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<const polar::Measurement>> map_;
};

}  // namespace tarkel::views

/// One track's Polar Pattern window (development channel): the directivity of the track's mode,
/// computed from the kit's measured impulse responses under the picked stimulus (a sweep or
/// speech), the track running exactly as configured so that nonlinear and AI modes can be judged.
/// Five figures on five tabs, a progress row, a note, Save and Close.
///
/// A non-modal dialog owned by its track pane, which hands it a new request whenever the track's
/// configuration changes. Each run is a job of views/job_runner.h that its window shows in its own
/// progress row; the window's end asks it to stop and waits for nothing. Outside any namespace, so
/// that tr() uses the context "PolarPatternWindow". GUI thread only.
class PolarPatternWindow : public QDialog {
    Q_OBJECT
public:
    /// The figure kinds in tab order.
    static constexpr std::array<std::string_view, 5> KINDS = tarkel::polar::FIGURE_KINDS;
    /// Finished configurations kept while the window is open; the first stored goes first.
    static constexpr std::size_t CACHE_MAX = 16;

    /// 1000 x 780, non-modal, without a context-help button; created hidden. `services` may not be
    /// null.
    explicit PolarPatternWindow(std::shared_ptr<const tarkel::views::PolarServices> services,
                                QWidget* parent = nullptr);

    /// The stimulus key of the selector's current row.
    [[nodiscard]] std::string stimulus() const;
    /// Takes the track's latest request and shows it in the title line; under the picked stimulus
    /// it then shows the figures of its key from the cache or starts a run, unless that key is the
    /// one already shown or running.
    void set_request(const tarkel::polar::PolarRequest& request);
    /// Asks the run in flight to stop and forgets it: nothing of it reaches the window any more.
    /// Returns at once, changes nothing shown.
    void cancel();
    /// The latest request as the track handed it; none before the first.
    [[nodiscard]] const std::optional<tarkel::polar::PolarRequest>& request() const { return _request; }

    /// The stimulus every new window starts on: "speech" at first, then the last one a user picked
    /// in any window. GUI thread.
    [[nodiscard]] static std::string& _session_stimulus();

protected:
    void changeEvent(QEvent* event) override;
    /// Cancels the run, empties both caches and forgets the current key, then closes as a dialog
    /// does (a visible one is rejected, so `finished` tells the track pane).
    void closeEvent(QCloseEvent* event) override;

private:
    friend class tarkel::views::testing::PolarPatternWindowProbe;

    struct CacheEntry {
        tarkel::polar::PolarKey key;
        tarkel::polar::FigureMap pngs;
        std::shared_ptr<const tarkel::polar::PolarResult> result;
    };

    void _on_stimulus_changed(int index);
    /// `req` under the picked stimulus: its cached figures, else a new run.
    void _show(const tarkel::polar::PolarRequest& req);
    /// Cancels the run in flight and starts one of `req` on a "polar-pattern" worker.
    void _start(const tarkel::polar::PolarRequest& req);
    /// The run's report: its step's text as the stage, kit runs done of the total.
    void _on_progress(const tarkel::views::JobReport& report);
    void _on_done(const std::shared_ptr<const tarkel::polar::FigureMap>& pngs,
                  const std::shared_ptr<const tarkel::polar::PolarResult>& result);
    void _on_failed(const QString& message);
    void _display(const tarkel::polar::FigureMap& pngs, std::shared_ptr<const tarkel::polar::PolarResult> result);
    /// Puts the run's progress where the figures go while none are shown yet.
    void _show_waiting(bool waiting);
    void _on_save_clicked();
    void _refresh_title();
    void _retranslate();

    std::shared_ptr<const tarkel::views::PolarServices> _pp;
    std::optional<tarkel::polar::PolarRequest> _request;
    tarkel::polar::FigureMap _pngs;
    std::shared_ptr<const tarkel::polar::PolarResult> _result;
    std::optional<tarkel::polar::PolarKey> _current_key;
    tarkel::views::JobHandle _run;
    /// In the order stored; a lookup never reorders it.
    std::vector<CacheEntry> _cache;
    std::shared_ptr<tarkel::views::MeasurementCache> _measurements =
        std::make_shared<tarkel::views::MeasurementCache>();

    QLabel* _title = nullptr;
    QLabel* _stimulus_label = nullptr;
    tarkel::views::CascadingComboBox* _stimulus = nullptr;
    /// The tabs, or while a first run has nothing to show, its progress in their place.
    QStackedWidget* _canvas = nullptr;
    QTabWidget* _tabs = nullptr;
    QWidget* _waiting = nullptr;
    QLabel* _waiting_title = nullptr;
    QProgressBar* _waiting_bar = nullptr;
    QLabel* _waiting_text = nullptr;
    std::map<std::string, tarkel::views::FigureLabel*, std::less<>> _figures;
    QProgressBar* _progress_bar = nullptr;
    QLabel* _progress_text = nullptr;
    QLabel* _note = nullptr;
    QPushButton* _save_btn = nullptr;
    QPushButton* _close_btn = nullptr;
};
