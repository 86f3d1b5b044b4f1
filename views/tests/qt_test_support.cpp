/*
 * Lets GUI tests run without a screen or a user: it makes one shared QApplication, offscreen by
 * default, handles events on demand, answers modal dialogs and inspects what was drawn.
 * test_application() has to come before any widget, and it defines the environment variables that
 * ScopedVariable may later change. Helper objects take the place of threads, dialogs, translators
 * and signal listeners, and record what was asked of them. The grabbing functions return images
 * for the pixel functions, and also save them when the environment names a directory.
 */
#include "views/tests/qt_test_support.h"

#include "foundation/tests/test_support.h"
#include "views/image_file.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// Fontconfig keeps its font caches until the process ends and frees them in no hook the leak
// check waits for; they are not ours to free. Every GUI test links this file, so the list holds
// for each of them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// QtCore's signal-spy hook, declared as QtCore declares it in its private headers (qobject_p.h),
// which are not installed; the exported function takes this record by its name.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signal_or_method_index, void** argv);
    using EndCallback = void (*)(QObject* caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
Q_CORE_EXPORT void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace tarkel::views::testing {
namespace {

constexpr const char* SWITCHES[] = {"VMR_DOA_NO_CAMERA", "DOA_DIAG", "POSTPROCESS_TRANSLATIONS_DIR"};

// Read by the hook on whichever thread emits; only the GUI thread sets it.
std::atomic<EmissionRecorder*> active_recorder = nullptr;

}  // namespace

QApplication& test_application() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // An overwrite argument of 0 keeps a value given from outside. The switches are defined
        // before QApplication exists, because adding a variable can move the environment while
        // another thread reads it.
        for (const char* name : SWITCHES) ::setenv(name, "", 0);
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static like the object itself.
        static int argc = 1;
        static char name[] = "tarkel_gui_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);  // lives until the process ends, past every test
    }();
    return *app;
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name) {
    test_application();
    if (std::find_if(std::begin(SWITCHES), std::end(SWITCHES),
                     [&](const char* s) { return std::string_view(s) == name; }) == std::end(SWITCHES))
        throw std::logic_error(std::string(name) + " is not made before the threads start");
    ::setenv(name, value, 1);
}

ScopedVariable::~ScopedVariable() { ::setenv(name_, "", 1); }

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    return tarkel::testing::eventually(done, bound, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    });
}

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

// click() does not return while a modal dialog runs its own event loop, so the answer comes from a
// timer started beforehand, which fires inside that loop. While the answer returns false, the
// polling goes on. The result is true only if the modal was answered and went away by that answer;
// if none appears, it is false.
bool click_and_answer_modal(QAbstractButton& button, const std::function<bool(QWidget&)>& answer) {
    bool answered = false;
    bool left_open = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal || answered || !answer(*modal)) return;
        answered = true;
        poll.stop();
        // The answer may have deleted it.
        if (modal && modal->isVisible()) {
            // Closing it here lets click() return instead of waiting on a dialog that the answer
            // left standing; the result still reports a failure.
            left_open = true;
            modal->close();
        }
    });
    poll.start();
    button.click();
    return answered && !left_open;
}

// ---- EmissionRecorder ----

EmissionRecorder::EmissionRecorder(const QMetaObject& meta) : meta_(meta) {
    if (active_recorder) throw std::logic_error("one EmissionRecorder at a time");
    // The spy hook numbers signals alone, base classes first, so the inherited ones are counted to
    // find where the class's own begin. With 3 inherited signals, index 4 becomes 4 - 3 = 1, the
    // second name in own_names_.
    for (int i = 0; i < meta.methodOffset(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal) ++first_own_signal_;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            own_names_.push_back(meta.method(i).name().toStdString());
    active_recorder = this;
    // Static, because QtCore keeps the address and not a copy. The recorder is published before
    // the hook is set, so the first call finds it.
    static QSignalSpyCallbackSet callbacks{&EmissionRecorder::on_signal, nullptr, nullptr, nullptr};
    qt_register_signal_spy_callbacks(&callbacks);
}

EmissionRecorder::~EmissionRecorder() {
    qt_register_signal_spy_callbacks(nullptr);
    active_recorder = nullptr;
}

void EmissionRecorder::on_signal(QObject* caller, int signal_index, void**) {
    EmissionRecorder* recorder = active_recorder.load();
    // The class must match exactly: an object of a derived class has another meta-object and is
    // skipped. Inherited signals give a negative index below and are dropped too.
    if (!recorder || caller->metaObject() != &recorder->meta_) return;
    const int own = signal_index - recorder->first_own_signal_;
    if (own >= 0 && own < static_cast<int>(recorder->own_names_.size()))
        recorder->emitted_.push_back(recorder->own_names_[static_cast<std::size_t>(own)]);
}

// ---- ManualLauncher ----

foundation::WorkerThread ManualLauncher::start(std::string name, std::function<void(std::stop_token)> body) {
    // Copied before the name is moved into the job. This list keeps the names of jobs that have
    // run, while jobs_ loses them. Nothing runs until a run function is called.
    started_.push_back(name);
    jobs_.push_back({std::move(name), std::move(body)});
    return {};
}

bool ManualLauncher::run_next() {
    if (jobs_.empty()) return false;
    // Taken out of the queue before it runs, because the body may start further jobs and change
    // jobs_ meanwhile.
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    job.body(std::stop_token());
    return true;
}

bool ManualLauncher::run_named(std::string_view name) {
    const auto found = std::ranges::find(jobs_, name, &Job::name);
    if (found == jobs_.end()) return false;
    Job job = std::move(*found);
    jobs_.erase(found);
    job.body(std::stop_token());
    return true;
}

std::size_t ManualLauncher::run_all() {
    std::size_t ran = 0;
    while (run_next()) ++ran;
    return ran;
}

// ---- ScriptedDialogs ----

QString ScriptedDialogs::next_file_name(const char* kind, const QString& caption, const QString& dir,
                                        const QString& filter) {
    calls.push_back({kind, caption, dir, filter});
    // The callback gets a copy, since it may open another dialog and so add to calls, which could
    // move the entry. It runs before the answer is taken, so it can still supply one.
    if (while_open) while_open(Call(calls.back()));
    if (file_names.empty()) return {};
    QString answer = file_names.front();
    file_names.pop_front();
    return answer;
}

QMessageBox::StandardButton ScriptedDialogs::next_button(const char* kind, const QString& title, const QString& text,
                                                         QMessageBox::StandardButtons offered,
                                                         QMessageBox::StandardButton default_button) {
    calls.push_back({kind, title, text, {}});
    if (while_open) while_open(Call(calls.back()));
    if (!buttons.empty()) {
        auto answer = buttons.front();
        buttons.pop_front();
        return answer;
    }
    // With nothing scripted, the default button wins, then the first of No, Cancel and Ok that is
    // offered: Yes and Cancel without a default give Cancel.
    if (default_button != QMessageBox::NoButton) return default_button;
    for (auto escape : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
        if (offered.testFlag(escape)) return escape;
    return QMessageBox::NoButton;
}

QString ScriptedDialogs::open_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter,
                                        QString*, QFileDialog::Options) {
    return next_file_name("open_file_name", caption, dir, filter);
}

QStringList ScriptedDialogs::open_file_names(QWidget*, const QString& caption, const QString& dir,
                                             const QString& filter, QString*, QFileDialog::Options) {
    calls.push_back({"open_file_names", caption, dir, filter});
    if (file_lists.empty()) return {};
    QStringList answer = file_lists.front();
    file_lists.pop_front();
    return answer;
}

QString ScriptedDialogs::save_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter,
                                        QString*, QFileDialog::Options) {
    return next_file_name("save_file_name", caption, dir, filter);
}

QString ScriptedDialogs::existing_directory(QWidget*, const QString& caption, const QString& dir,
                                            QFileDialog::Options) {
    // Draws on the same queue as the single-file open and save dialogs, so scripted answers must
    // be in the order in which the dialogs open.
    return next_file_name("existing_directory", caption, dir, {});
}

QMessageBox::StandardButton ScriptedDialogs::question(QWidget*, const QString& title, const QString& text,
                                                      QMessageBox::StandardButtons offered,
                                                      QMessageBox::StandardButton default_button) {
    return next_button("question", title, text, offered, default_button);
}

QMessageBox::StandardButton ScriptedDialogs::warning(QWidget*, const QString& title, const QString& text,
                                                     QMessageBox::StandardButtons offered,
                                                     QMessageBox::StandardButton default_button) {
    return next_button("warning", title, text, offered, default_button);
}

QMessageBox::StandardButton ScriptedDialogs::information(QWidget*, const QString& title, const QString& text,
                                                         QMessageBox::StandardButtons offered,
                                                         QMessageBox::StandardButton default_button) {
    return next_button("information", title, text, offered, default_button);
}

QMessageBox::StandardButton ScriptedDialogs::critical(QWidget*, const QString& title, const QString& text,
                                                      QMessageBox::StandardButtons offered,
                                                      QMessageBox::StandardButton default_button) {
    return next_button("critical", title, text, offered, default_button);
}

// ---- MarkingTranslator ----

QString MarkingTranslator::mark(const QString& text) { return QStringLiteral("«") + text + QStringLiteral("»"); }

QString MarkingTranslator::translate(const char* context, const char* source, const char*, int) const {
    if (!context || !source) return {};
    // A null string tells Qt that this translator has no entry, so it goes on to the next one or
    // the source text. Such lookups are not recorded.
    if (!only_context_.empty() && only_context_ != context) return {};
    lookups_.push_back({context, source});
    return mark(QString::fromUtf8(source));
}

std::vector<MarkingTranslator::Lookup> MarkingTranslator::lookups() const { return lookups_; }

// ---- screenshots and pixels ----

namespace {

void write_screenshot(const QImage& image, const std::string& name) {
    if (const char* dir = std::getenv("TARKEL_SCREENSHOT_DIR"); dir && *dir) {
        std::filesystem::create_directories(dir);
        write_png(image, std::filesystem::path(dir) / (name + ".png"));
    }
}

}  // namespace

QImage grab_png(QWidget& widget, const std::string& name) {
    QImage image = widget.grab().toImage();
    write_screenshot(image, name);
    return image;
}

QImage grab_with_popups(QWidget& window, const std::string& name) {
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    std::vector<QWidget*> popups;
    // In window coordinates, so its corner turns negative if a popup sticks out to the left or
    // above. For a window at screen x 100 and a popup at 70 the canvas starts at -30: the window
    // is painted at 30 and the popup at 70 - 100 + 30 = 0.
    QRect canvas(QPoint(0, 0), window.size());
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        if (top == &window || !top->isVisible() || (type != Qt::Popup && type != Qt::ToolTip)) continue;
        popups.push_back(top);
        canvas |= top->frameGeometry().translated(-origin);
    }
    // Stacked as they opened: a submenu over its parent, a photo over its menu.
    std::stable_sort(popups.begin(), popups.end(), [](QWidget* a, QWidget* b) {
        // True only for a popup before a tooltip, so tooltips are painted last, over the menus;
        // equal kinds keep their order.
        return a->windowType() != b->windowType() ? a->windowType() == Qt::Popup : false;
    });
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&image);
    painter.drawPixmap(-canvas.topLeft(), window.grab());
    for (QWidget* popup : popups) painter.drawPixmap(popup->pos() - origin - canvas.topLeft(), popup->grab());
    painter.end();
    write_screenshot(image, name);
    return image;
}

QRect difference(const QImage& a, const QImage& b) {
    QRect box;
    // Only the area both images share is compared. Differences at (2, 3) and (5, 4) give a box
    // from (2, 3) of 4 by 2 pixels; no difference gives a null rectangle.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

QColor blend(QColor top, double alpha, QColor below) {
    // Rounds to the nearest integer: black at 0.25 over white gives 0.75 * 255 = 191.25, so 191.
    auto channel = [&](int t, int b) { return static_cast<int>(std::lround(alpha * t + (1.0 - alpha) * b)); };
    return QColor(channel(top.red(), below.red()), channel(top.green(), below.green()),
                  channel(top.blue(), below.blue()));
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int count_pixels(const QImage& image, const std::function<bool(QColor)>& matches, QRect area) {
    // An empty area means the whole image. One that lies wholly outside gives an empty box, so the
    // loops do nothing and the count is 0.
    const QRect box = area.isEmpty() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (matches(image.pixelColor(x, y))) ++count;
    return count;
}

}  // namespace tarkel::views::testing
