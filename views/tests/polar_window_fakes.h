#pragma once
#include "foundation/worker_set.h"
#include "views/polar_pattern_window.h"
#include "views/polar_services.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::views::testing {

/// Polar services whose workers are kept, not run: `started` holds each started worker's name
/// and body, for a test to run (or never run) by hand. The dialogs are scripted.
struct HeldPolarServices {
    struct Started {
        std::string name;
        std::function<void(std::stop_token)> body;
        /// Runs the body on this thread, as its worker would.
        void run() const { body(std::stop_token()); }
    };
    // Keeps what it is given; held weakly by the services, since each kept body holds them.
    class Keeper final : public foundation::Launcher {
    public:
        explicit Keeper(std::weak_ptr<std::vector<Started>> started) : started_(std::move(started)) {}
        foundation::WorkerThread start(std::string name, std::function<void(std::stop_token)> body) override {
            if (const auto list = started_.lock()) list->push_back({std::move(name), std::move(body)});
            return {};
        }

    private:
        std::weak_ptr<std::vector<Started>> started_;
    };
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<std::vector<Started>> started = std::make_shared<std::vector<Started>>();

    /// The services, with `base`'s computation, loading and figures (none by default).
    [[nodiscard]] std::shared_ptr<const PolarServices> services(PolarServices base = {}) const {
        base.dialogs = dialogs;
        base.launcher = std::make_shared<Keeper>(started);
        return std::make_shared<const PolarServices>(std::move(base));
    }
};

/// The window's private parts, for tests.
class PolarPatternWindowProbe {
public:
    explicit PolarPatternWindowProbe(PolarPatternWindow& window) : w_(window) {}
    [[nodiscard]] QLabel* title() const { return w_._title; }
    [[nodiscard]] QLabel* stimulus_label() const { return w_._stimulus_label; }
    [[nodiscard]] CascadingComboBox* stimulus() const { return w_._stimulus; }
    [[nodiscard]] QTabWidget* tabs() const { return w_._tabs; }
    [[nodiscard]] FigureLabel* figure(std::string_view kind) const { return w_._figures.find(kind)->second; }
    [[nodiscard]] QProgressBar* progress_bar() const { return w_._progress_bar; }
    [[nodiscard]] QStackedWidget* canvas() const { return w_._canvas; }
    [[nodiscard]] QWidget* waiting() const { return w_._waiting; }
    [[nodiscard]] QProgressBar* waiting_bar() const { return w_._waiting_bar; }
    [[nodiscard]] QLabel* waiting_text() const { return w_._waiting_text; }
    [[nodiscard]] QLabel* progress_text() const { return w_._progress_text; }
    [[nodiscard]] QLabel* note() const { return w_._note; }
    [[nodiscard]] QPushButton* save_btn() const { return w_._save_btn; }
    [[nodiscard]] QPushButton* close_btn() const { return w_._close_btn; }
    [[nodiscard]] const polar::FigureMap& pngs() const { return w_._pngs; }
    [[nodiscard]] const std::shared_ptr<const polar::PolarResult>& result() const { return w_._result; }
    void display(const polar::FigureMap& pngs, std::shared_ptr<const polar::PolarResult> result) const {
        w_._display(pngs, std::move(result));
    }
    void save() const { w_._on_save_clicked(); }
    /// What the run in flight reports: `done` kit runs of `total`, then `step`.
    void report(std::int64_t done, std::int64_t total, const std::string& step) const {
        w_._on_progress({step, done, total});
    }
    /// Whether a run is in flight.
    [[nodiscard]] bool running() const { return w_._run.active(); }
    [[nodiscard]] const std::optional<polar::PolarKey>& current_key() const { return w_._current_key; }
    [[nodiscard]] std::vector<polar::PolarKey> cache_keys() const {
        std::vector<polar::PolarKey> keys;
        for (const auto& entry : w_._cache) keys.push_back(entry.key);
        return keys;
    }
    [[nodiscard]] const polar::FigureMap* cached_pngs(const polar::PolarKey& key) const {
        for (const auto& entry : w_._cache)
            if (entry.key == key) return &entry.pngs;
        return nullptr;
    }
    [[nodiscard]] const std::shared_ptr<MeasurementCache>& measurements() const { return w_._measurements; }

private:
    PolarPatternWindow& w_;
};

}  // namespace tarkel::views::testing
