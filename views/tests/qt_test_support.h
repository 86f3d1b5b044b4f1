#pragma once
#include "audio/tests/fake_backend.h"       // the audio layer's fake backend, for windows built in tests
#include "foundation/tests/test_support.h"  // eventually()'s bound, which pump_until() takes
#include "foundation/worker_set.h"          // base of ManualLauncher
#include "views/dialogs.h"                  // base of ScriptedDialogs

#include <QtCore/QRect>
#include <QtCore/QTranslator>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QWidget;

// What the GUI tests of every folder share: one offscreen application per process, bounded event
// pumping, fakes for the seams a window is built over (launcher, clock, dialogs, audio backend), a
// translator that marks what it translates, and the screenshot helper.
namespace tarkel::views::testing {

/// The process's one QApplication on the offscreen platform (unless QT_QPA_PLATFORM names another),
/// made on first use. The per-user folders it finds are the process's own already: its main made
/// them (foundation/tests/private_user_folders.h).
QApplication& test_application();

/// Sets an environment variable for the scope and empties it after, for the switches the program
/// reads from its environment (VMR_DOA_NO_CAMERA, DOA_DIAG, POSTPROCESS_TRANSLATIONS_DIR), each of
/// which takes an empty value as unset. Adding or removing a name while another thread reads the
/// environment can move the table that thread walks (Qt's threads read it as they start), so
/// test_application makes these names before any thread exists and this only replaces a value.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

/// Processes events until `done` holds or `bound` has passed (by default eventually()'s, generous
/// on a busy machine); returns `done()` at the end.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = tarkel::testing::WAIT_BOUND);

/// Processes events for `time`, so layouts, paints and timers due by then have run.
void pump_for(std::chrono::milliseconds time);

/// Clicks `button` and hands the first modal widget that `answer` takes (it returns true) to it,
/// from inside that widget's modal loop. False when none ran, or when `answer` left it open (it is
/// closed then, so a test never hangs in a modal loop).
[[nodiscard]] bool click_and_answer_modal(QAbstractButton& button, const std::function<bool(QWidget&)>& answer);

/// The same for the first modal dialog of class `Dialog`:
///
///     EXPECT_TRUE(click_and_answer<EqDialog>(button, [](EqDialog& editor) { editor.reject(); }));
template <class Dialog, class Answer>
[[nodiscard]] bool click_and_answer(QAbstractButton& button, Answer&& answer) {
    return click_and_answer_modal(button, [&](QWidget& modal) {
        auto* dialog = qobject_cast<Dialog*>(&modal);
        if (dialog) answer(*dialog);
        return dialog != nullptr;
    });
}

/// Keeps each body it is given instead of starting a thread; the test runs them on its own thread.
class ManualLauncher final : public foundation::Launcher {
public:
    foundation::WorkerThread start(std::string name, std::function<void(std::stop_token)> body) override;
    /// Bodies given and not yet run.
    [[nodiscard]] std::size_t pending() const { return jobs_.size(); }
    /// Names of every body given, in order, run or not.
    [[nodiscard]] const std::vector<std::string>& started() const { return started_; }
    /// Runs the oldest kept body; false when none is kept.
    bool run_next();
    /// Runs the oldest kept body of that name, leaving the others kept; false when none is.
    bool run_named(std::string_view name);
    /// Runs kept bodies (and those they start) until none is left; returns how many ran.
    std::size_t run_all();

private:
    struct Job {
        std::string name;
        std::function<void(std::stop_token)> body;
    };
    std::deque<Job> jobs_;
    std::vector<std::string> started_;
};

/// A monotonic clock moved by hand; sleeping on it moves it, so waits end at once. Any thread.
class FakeClock {
public:
    explicit FakeClock(double start_s = 1000.0) : now_(start_s) {}
    [[nodiscard]] double now() const { return now_.load(); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }
    /// Advances the clock, then runs on_sleep.
    void sleep(double seconds) {
        advance(seconds);
        if (on_sleep) on_sleep();
    }
    /// The clock and the sleep of a window's seams, bound to this clock (which must outlive them).
    [[nodiscard]] std::function<double()> clock() {
        return [this] { return now(); };
    }
    [[nodiscard]] std::function<void(double)> sleeper() {
        return [this](double s) { sleep(s); };
    }
    /// Runs after every sleep on the sleeping thread, so a test can act between the polls of a
    /// worker it runs by hand (deliver a capture block, press Stop). Set it only while no other
    /// thread sleeps on the clock.
    std::function<void()> on_sleep;

private:
    std::atomic<double> now_;
};

/// Dialogs that answer from scripts and record every call. With nothing scripted a file dialog is
/// cancelled and a box answers its default button (else its escape button: No, Cancel or Ok).
class ScriptedDialogs final : public Dialogs {
public:
    struct Call {
        std::string kind;     // "open_file_name", ..., "question", "warning", "information", "critical"
        QString caption;      // caption of a file dialog, title of a box
        QString dir_or_text;  // start folder of a file dialog, text of a box
        QString filter;       // file dialogs only
    };
    std::deque<QString> file_names;  // answers of open_file_name, save_file_name and existing_directory
    std::deque<QStringList> file_lists;
    std::deque<QMessageBox::StandardButton> buttons;
    std::vector<Call> calls;
    /// Runs while a dialog or a box is "open" (after its call is recorded, before it answers), as
    /// the timers and signals a real one's own event loop delivers would.
    std::function<void(const Call&)> while_open;

    QString open_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter, QString*,
                           QFileDialog::Options) override;
    QStringList open_file_names(QWidget*, const QString& caption, const QString& dir, const QString& filter, QString*,
                                QFileDialog::Options) override;
    QString save_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter, QString*,
                           QFileDialog::Options) override;
    QString existing_directory(QWidget*, const QString& caption, const QString& dir, QFileDialog::Options) override;
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton warning(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton information(QWidget*, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton critical(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;

private:
    QString next_file_name(const char* kind, const QString& caption, const QString& dir, const QString& filter);
    QMessageBox::StandardButton next_button(const char* kind, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons offered,
                                            QMessageBox::StandardButton default_button);
};

/// Translates every text into mark(text) and records the context it was asked under, so a test
/// sees which texts went through the translation lookup and under which context. Install it with
/// QCoreApplication::installTranslator; it marks every context unless limited by `only_context`.
class MarkingTranslator final : public QTranslator {
public:
    struct Lookup {
        std::string context;
        std::string source;
    };
    explicit MarkingTranslator(std::string only_context = {}) : only_context_(std::move(only_context)) {}
    /// "«" + text + "»".
    [[nodiscard]] static QString mark(const QString& text);
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override;
    [[nodiscard]] bool isEmpty() const override { return false; }
    [[nodiscard]] std::vector<Lookup> lookups() const;

private:
    std::string only_context_;
    mutable std::vector<Lookup> lookups_;
};

/// Records the signals that objects of one Q_OBJECT class declare themselves, from any object of
/// that class, as they are emitted, including those emitted while such an object is still being
/// constructed, which no QSignalSpy can see (there is no object to spy on yet). It listens through
/// the signal-spy hook that QtCore exports for QtTest's own signal dumper, so only one recorder may
/// exist at a time. GUI thread.
class EmissionRecorder {
public:
    explicit EmissionRecorder(const QMetaObject& meta);
    ~EmissionRecorder();
    EmissionRecorder(const EmissionRecorder&) = delete;
    EmissionRecorder& operator=(const EmissionRecorder&) = delete;

    /// The names of the class's own signals emitted so far, in order.
    [[nodiscard]] std::vector<std::string> emitted() const { return emitted_; }

private:
    static void on_signal(QObject* caller, int signal_index, void** argv);

    const QMetaObject& meta_;
    int first_own_signal_ = 0;            // signal index of the class's first own signal
    std::vector<std::string> own_names_;  // its own signals, by index from first_own_signal_
    std::vector<std::string> emitted_;
};

/// The widget as it paints now. When TARKEL_SCREENSHOT_DIR is set, also written there as
/// "<name>.png", so a person can look at what a test checked.
QImage grab_png(QWidget& widget, const std::string& name);

/// `window` as it paints now with every visible popup and tool-tip window of the application
/// (menus, their submenus, photo popups) drawn over it where it stands on the screen; the picture
/// grows to hold popups that reach past the window. Written like grab_png.
QImage grab_with_popups(QWidget& window, const std::string& name);

/// The bounding box of the pixels in which two pictures of one size differ; empty when none do.
QRect difference(const QImage& a, const QImage& b);

/// `top` at opacity `alpha` over an opaque `below`, per channel, as a painter blends.
QColor blend(QColor top, double alpha, QColor below);

/// Whether two colours differ by at most `tolerance` levels in each channel.
bool near(QColor a, QColor b, int tolerance = 2);

/// Pixels of `image` inside `area` (whole image when empty) for which `matches` holds.
int count_pixels(const QImage& image, const std::function<bool(QColor)>& matches, QRect area = {});

}  // namespace tarkel::views::testing
