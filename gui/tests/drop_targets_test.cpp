/*
 * Sends made-up drag enter, move and drop events to the hint and the scroll content, and compares
 * what they accept and deliver; the last tests look at the hint's drawing and its translated text.
 * Target wires either widget to the same receiver, and drag() plays the three events in order and
 * checks the delivery. The files are real ones on disk, because a path is judged by its kind as
 * well as by its name. The release channel and the installed translators are process-wide, so the
 * tests set them for a stretch and put them back.
 */
#include "gui/drop_targets.h"

#include "foundation/error.h"
#include "foundation/i18n.h"
#include "foundation/tests/test_support.h"
#include "kits/tarkel_config.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QtCore/QMimeData>
#include <QtCore/QTranslator>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::TempDir;
using views::testing::count_pixels;
using views::testing::grab_png;
using views::testing::test_application;

// Sets the process's release channel for the scope and puts the previous one back.
class Channel {
public:
    explicit Channel(bool development) { kits::set_stable_only(!development); }
    ~Channel() { kits::set_stable_only(!previous_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

private:
    // Its initializer runs before the constructor's body, so it holds the channel from before the
    // switch. The setter takes the opposite sense: a previous true goes back as
    // set_stable_only(false).
    bool previous_ = kits::dev_channel();
};

// sendEvent runs the handlers before it returns, so the event can live on the caller's stack and
// its flag is final here. Enter and move events fit the parameter because Qt derives them from
// QDropEvent.
bool send_accepted(QWidget& widget, QDropEvent& event) {
    QCoreApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

// One drop target as the window wires it, with what it delivered. The hint hands its drops to a
// callable; the scroll content emits them, seen both by a spy and by a connected receiver.
struct Target {
    std::string name;
    std::unique_ptr<QWidget> widget;
    std::vector<QStringList> delivered;
    /// Per list that reached the receiver: whether its drop event was accepted already.
    std::vector<bool> accepted_on_arrival;
    /// The receiver throws for this many lists before it takes one.
    int failures_to_come = 0;
    // Null for the hint, which hands its lists to a callable instead of a signal. Declared after
    // widget, so it is destroyed before the object it listens to.
    std::unique_ptr<QSignalSpy> spy;

    // What the window's drop handler would do with the list.
    void receive(const QStringList& paths) {
        // Noted before the failure below, so a list that makes the receiver throw still counts as
        // arrived, though it is missing from delivered.
        accepted_on_arrival.push_back(drop_in_progress_ && drop_in_progress_->isAccepted());
        if (failures_to_come > 0) {
            --failures_to_come;
            throw Error("the drop handler failed");
        }
        delivered.push_back(paths);
    }
    bool drop(const QMimeData& mime) {
        QDropEvent event(QPointF(6, 6), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Lets receive read the event's flag while the handler is still inside it; cleared before
        // the event leaves the stack.
        drop_in_progress_ = &event;
        const bool accepted = send_accepted(*widget, event);
        drop_in_progress_ = nullptr;
        return accepted;
    }

    static std::unique_ptr<Target> hint() {
        auto target = std::make_unique<Target>();
        target->name = "hint";
        // The callable keeps this raw pointer. Returning the unique_ptr moves the pointer and not
        // the Target, so it stays good for as long as the Target lives.
        Target* self = target.get();
        target->widget = std::make_unique<EmptyHintWidget>([self](const QStringList& paths) { self->receive(paths); });
        return target;
    }
    static std::unique_ptr<Target> scroll_content() {
        auto target = std::make_unique<Target>();
        target->name = "scroll content";
        auto content = std::make_unique<ScrollContent>();
        Target* self = target.get();
        QObject::connect(content.get(), &ScrollContent::files_dropped,
                         [self](const QStringList& paths) { self->receive(paths); });
        // Connected after the receiver, and Qt calls slots in the order of their connection: when
        // the receiver throws, the spy does not see the signal, and its count still equals the
        // size of delivered, as drag() expects.
        target->spy = std::make_unique<QSignalSpy>(content.get(), &ScrollContent::files_dropped);
        target->widget = std::move(content);
        return target;
    }

private:
    const QDropEvent* drop_in_progress_ = nullptr;
};

// What the three events of one drag did on a target.
struct DragOutcome {
    bool enter_accepted = false;
    bool move_accepted = false;
    bool drop_accepted = false;
    std::optional<QStringList> delivered;  // the one list of the drop, none when nothing came
};

bool enter(QWidget& widget, const QMimeData& mime) {
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    return send_accepted(widget, event);
}

bool move(QWidget& widget, const QMimeData& mime) {
    QDragMoveEvent event(QPoint(6, 6), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    return send_accepted(widget, event);
}

// Sends move and drop even when the enter was refused, so each handler must do its own filtering.
// A Target may be dragged on many times, so the result counts from the size before this drag.
DragOutcome drag(Target& target, const QMimeData& mime) {
    DragOutcome outcome;
    const std::size_t before = target.delivered.size();
    outcome.enter_accepted = enter(*target.widget, mime);
    outcome.move_accepted = move(*target.widget, mime);
    outcome.drop_accepted = target.drop(mime);
    if (target.delivered.size() == before + 1) {
        outcome.delivered = target.delivered.back();
        EXPECT_FALSE(target.accepted_on_arrival.back()) << "the list arrives before the drop is accepted";
    }
    EXPECT_LE(target.delivered.size(), before + 1) << "one drop delivers once";
    if (target.spy) {
        EXPECT_EQ(static_cast<std::size_t>(target.spy->count()), target.delivered.size()) << "spy and receiver agree";
        if (outcome.delivered) {
            EXPECT_EQ(target.spy->last().at(0).toStringList(), *outcome.delivered);
        }
    }
    return outcome;
}

// Keeps the order and the repeats of urls, which the rows rely on: the same recording twice must
// arrive twice.
std::unique_ptr<QMimeData> urls_of(const std::vector<QUrl>& urls) {
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(QList<QUrl>(urls.begin(), urls.end()));
    return mime;
}

QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }
QUrl url_of(const fs::path& path) { return QUrl::fromLocalFile(text_of(path)); }

// The files of every row, written once: recordings, plug-ins, a calibration, look-alikes, a
// folder named like a plug-in holding one, links and a named pipe.
class DropFiles {
public:
    DropFiles() {
        // One byte is enough, as no check here reads the content. The last name also creates the
        // folder kit.vmp, the one dropped as a plug-in look-alike.
        for (const char* name : {"a.wav", "notes.txt", "b.FLAC", "cal.DOD", "kit.tar.bz2", "Kit.ZIP", "mode.VMP2",
                                 "mode.vmp", "mode.dll", "kit.bz2", "kit.tar.gz", ".vmp", "kit.vmp/inner.vmp"})
            dir_.write(name, "x");
        fs::create_symlink(dir_ / "a.wav", dir_ / "link.wav");
        // gone.wav is never written, so this link leads nowhere while its name still looks like a
        // recording.
        fs::create_symlink(dir_ / "gone.wav", dir_ / "dangling.wav");
        ::mkfifo((dir_ / "pipe.wav").c_str(), 0600);
    }
    [[nodiscard]] fs::path operator/(const std::string& name) const { return dir_ / name; }
    [[nodiscard]] QUrl url(const std::string& name) const { return url_of(dir_ / name); }
    [[nodiscard]] QString path(const std::string& name) const { return text_of(dir_ / name); }

private:
    TempDir dir_;
};

TEST(DropTargets, TakeWhatTheFileMenuLoadsOnBothTargetsAndChannels) {
    test_application();
    const DropFiles files;
    struct Row {
        const char* name;
        std::vector<QUrl> urls;
        QStringList on_development;  // empty: nothing is delivered
        QStringList on_stable;
        bool named_alike = false;  // the drag is taken for a path named as the window takes, not a file
    };
    // Five of the eight URLs in the plug-in row, in the order given and in either letter case:
    // kit.bz2 and kit.tar.gz have other suffixes, and .vmp is a bare suffix with no name before
    // it.
    const QStringList plugins = {files.path("kit.tar.bz2"), files.path("Kit.ZIP"), files.path("mode.VMP2"),
                                 files.path("mode.vmp"), files.path("mode.dll")};
    // The calibration is the row that differs by channel: cal.DOD comes on the development channel
    // and is refused on the stable one.
    const std::vector<Row> rows = {
        {"recordings among other files",
         {files.url("a.wav"), files.url("notes.txt"), files.url("b.FLAC")},
         {files.path("a.wav"), files.path("b.FLAC")},
         {files.path("a.wav"), files.path("b.FLAC")}},
        {"the same recording twice",
         {files.url("a.wav"), files.url("a.wav")},
         {files.path("a.wav"), files.path("a.wav")},
         {files.path("a.wav"), files.path("a.wav")}},
        {"a calibration", {files.url("cal.DOD")}, {files.path("cal.DOD")}, {}},
        {"plug-in suffixes",
         {files.url("kit.tar.bz2"), files.url("kit.bz2"), files.url("Kit.ZIP"), files.url("kit.tar.gz"),
          files.url("mode.VMP2"), files.url(".vmp"), files.url("mode.vmp"), files.url("mode.dll")},
         plugins,
         plugins},
        {"only a dot-file named like a plug-in", {files.url(".vmp")}, {}, {}},
        {"a link to a recording", {files.url("link.wav")}, {files.path("link.wav")}, {files.path("link.wav")}},
        {"a dangling link", {files.url("dangling.wav")}, {}, {}},
        {"a named pipe", {files.url("pipe.wav")}, {}, {}, true},
        {"a folder named like a plug-in", {files.url("kit.vmp")}, {}, {}, true},
        {"a missing file", {files.url("missing.wav")}, {}, {}},
        {"a web address", {QUrl("https://example.com/a.wav")}, {}, {}},
        {"no URL at all", {}, {}, {}},
    };
    for (const bool development : {true, false}) {
        const Channel channel(development);
        for (auto make : {&Target::hint, &Target::scroll_content}) {
            const auto target = make();
            for (const Row& row : rows) {
                SCOPED_TRACE(std::string(row.name) + " on the " + target->name +
                             (development ? ", development channel" : ", stable channel"));
                const QStringList& expected = development ? row.on_development : row.on_stable;
                const auto mime = urls_of(row.urls);
                const DragOutcome outcome = drag(*target, *mime);
                // For the named pipe expected is empty and named_alike is true, so enter and move
                // must be accepted and the drop refused. The missing file has neither, and all
                // three are refused.
                EXPECT_EQ(outcome.enter_accepted, !expected.isEmpty() || row.named_alike);
                EXPECT_EQ(outcome.move_accepted, !expected.isEmpty() || row.named_alike);
                EXPECT_EQ(outcome.drop_accepted, !expected.isEmpty());
                EXPECT_EQ(outcome.delivered.value_or(QStringList()), expected);
                // Tells a drop that delivered nothing from one that delivered an empty list; the
                // line above takes both for equal.
                EXPECT_EQ(outcome.delivered.has_value(), !expected.isEmpty());
            }
        }
    }
}

// A folder called like a recording was once dropped with nothing said; it is named and skipped,
// and the files dropped with it come.
TEST(DropTargets, WhatIsNamedLikeAFileTheWindowTakesButIsNoneIsNamedAndSkipped) {
    test_application();
    const DropFiles files;
    const TempDir folders;
    fs::create_directories(folders / "take.wav");
    const auto target = Target::hint();
    const auto mime = urls_of({url_of(folders / "take.wav"), files.url("a.wav"), files.url("pipe.wav")});
    const tarkel::testing::CapturedStderr err;
    const DragOutcome outcome = drag(*target, *mime);
    EXPECT_EQ(outcome.delivered.value_or(QStringList()), QStringList{files.path("a.wav")});
    // Each skipped path is named once, in the order dropped, although enter, move and drop all
    // carried it.
    EXPECT_EQ(err.text(), "[drop] " + (folders / "take.wav").string() + ": not a regular file -- skipped\n[drop] " +
                              (files / "pipe.wav").string() + ": not a regular file -- skipped\n");
}

TEST(DropTargets, PlainTextIsRefused) {
    test_application();
    for (auto make : {&Target::hint, &Target::scroll_content}) {
        const auto target = make();
        SCOPED_TRACE(target->name);
        QMimeData mime;
        // The text ends like a recording, but it comes as text and not as a URL, and that settles
        // it.
        mime.setText("/tmp/a.wav");
        const DragOutcome outcome = drag(*target, mime);
        EXPECT_FALSE(outcome.enter_accepted || outcome.move_accepted || outcome.drop_accepted);
        EXPECT_FALSE(outcome.delivered);
    }
}

// Nothing of a drag is remembered: each event looks at the disk again.
TEST(DropTargets, EveryEventFiltersAfresh) {
    test_application();
    for (auto make : {&Target::hint, &Target::scroll_content}) {
        const auto target = make();
        SCOPED_TRACE(target->name);
        TempDir dir;
        dir.write("a.wav", "x");
        dir.write("b.wav", "x");
        const auto both = urls_of({url_of(dir / "a.wav"), url_of(dir / "b.wav")});
        const auto only_a = urls_of({url_of(dir / "a.wav")});

        EXPECT_TRUE(enter(*target->widget, *only_a));
        // The URL stays while its file goes and comes back: the move is refused while a.wav is
        // gone and accepted once it is written again, with no new enter in between.
        fs::remove(dir / "a.wav");
        EXPECT_FALSE(move(*target->widget, *only_a));
        dir.write("a.wav", "x");
        EXPECT_TRUE(move(*target->widget, *only_a));

        // Deleted between enter and drop: left out; with nothing left the drop is ignored.
        EXPECT_TRUE(enter(*target->widget, *both));
        fs::remove(dir / "b.wav");
        EXPECT_TRUE(target->drop(*both));
        ASSERT_EQ(target->delivered.size(), 1u);
        EXPECT_EQ(target->delivered.back(), QStringList{text_of(dir / "a.wav")});
        fs::remove(dir / "a.wav");
        // Neither file is left now, so the drop is refused and the count stays at the one list
        // from before.
        EXPECT_FALSE(target->drop(*both));
        EXPECT_EQ(target->delivered.size(), 1u);
    }
}

// The handler's error is the non-fatal crash report, inside the drop event; the drop stays refused
// and the same target takes the next drag.
TEST(DropTargets, AFailingDropHandlerIsReportedAndTheNextDragIsTaken) {
    test_application();
    TempDir dir;
    dir.write("a.wav", "x");
    const auto mime = urls_of({url_of(dir / "a.wav")});
    for (auto make : {&Target::hint, &Target::scroll_content}) {
        const auto target = make();
        SCOPED_TRACE(target->name);
        target->failures_to_come = 1;
        const tarkel::testing::CapturedStderr err;
        const DragOutcome failed = drag(*target, *mime);
        EXPECT_TRUE(failed.enter_accepted && failed.move_accepted);
        // The widget accepts after the handler has returned, so a throw leaves the event refused.
        EXPECT_FALSE(failed.drop_accepted);
        EXPECT_FALSE(failed.delivered);
        EXPECT_EQ(target->accepted_on_arrival.size(), 1u) << "the handler was reached";
        EXPECT_NE(err.text().find("fatal:  no (the app keeps running)"), std::string::npos) << err.text();
        EXPECT_NE(err.text().find("the drop handler failed"), std::string::npos) << err.text();

        const DragOutcome next = drag(*target, *mime);
        EXPECT_TRUE(next.enter_accepted && next.move_accepted && next.drop_accepted);
        EXPECT_EQ(next.delivered, QStringList{text_of(dir / "a.wav")});
    }
}

// ---- the hint's look ----

bool is_ink(QColor c) { return c.value() < 200; }

struct InkBox {
    QRect box;
    int bands = 0;  // runs of rows holding ink: one per text line
    int darkest = 255;
    bool grey = true;
};

InkBox ink_of(const QImage& image) {
    InkBox ink;
    bool in_band = false;
    for (int y = 0; y < image.height(); ++y) {
        bool row_inked = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (!is_ink(c)) continue;
            row_inked = true;
            ink.box |= QRect(x, y, 1, 1);
            ink.darkest = std::min(ink.darkest, c.value());
            ink.grey = ink.grey && c.red() == c.green() && c.green() == c.blue();
        }
        // A band opens where an inked row follows a blank one: rows blank, ink, ink, blank, ink
        // make two. A text line with a blank row inside it would count twice, so this suits text
        // whose letters overlap in height.
        if (row_inked && !in_band) ++ink.bands;
        in_band = row_inked;
    }
    return ink;
}

TEST(EmptyHint, GreyItalicTextOnTwoCentredLinesInsideItsMargins) {
    test_application();
    EmptyHintWidget hint([](const QStringList&) {});
    hint.show();
    QLabel* label = hint._empty_label();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Drag a .wav or .flac file here\nor click Load Recording");
    EXPECT_TRUE(label->font().italic());
    EXPECT_EQ(label->font().pointSizeF(), 18.0);

    // At a roomy size and at the smallest the layout allows, where the margins alone keep the text
    // off the edges.
    for (const QSize size : {QSize(900, 500), hint.minimumSizeHint()}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        hint.resize(size);
        // The predicate never holds, so this just runs the event loop for 30 ms, which lets the
        // resize settle in layout and painting before the grab.
        views::testing::pump_until([] { return false; }, std::chrono::milliseconds(30));
        const QImage image = grab_png(hint, "empty_hint_" + std::to_string(size.width()));
        // The limits below count image pixels against widget units, so the two must be the same
        // size.
        ASSERT_EQ(image.size(), size);
        const InkBox ink = ink_of(image);
        ASSERT_FALSE(ink.box.isEmpty()) << "the hint draws text";
        EXPECT_EQ(ink.bands, 2) << "two lines";
        EXPECT_GE(ink.box.left(), 40);
        EXPECT_GE(ink.box.top(), 40);
        // Columns run from 0 to width - 1: at 900 wide the last inked column may be 859, which
        // leaves 40 blank ones, 860 to 899.
        EXPECT_LE(ink.box.right(), size.width() - 1 - 40);
        EXPECT_LE(ink.box.bottom(), size.height() - 1 - 40);
        // Centred within a few pixels (glyph side bearings and line metrics are not symmetric).
        EXPECT_NEAR(ink.box.center().x(), size.width() / 2.0, 6.0);
        EXPECT_NEAR(ink.box.center().y(), size.height() / 2.0, 6.0);
        // #666 grey at the glyph stems, never darker, and no colour anywhere.
        EXPECT_NEAR(ink.darkest, 0x66, 3);
        EXPECT_TRUE(ink.grey);
    }
}

TEST(EmptyHint, TextIsLookedUpUnderItsOwnContextAndShippedTranslated) {
    test_application();
    views::testing::MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    // Built while the translator is installed and read after it is removed: the text is looked up
    // during construction and kept.
    const EmptyHintWidget marked([](const QStringList&) {});
    QCoreApplication::removeTranslator(&marking);
    EXPECT_EQ(marked._empty_label()->text(),
              views::testing::MarkingTranslator::mark("Drag a .wav or .flac file here\nor click Load Recording"));
    std::vector<std::string> contexts;
    for (const auto& lookup : marking.lookups())
        if (lookup.source == EmptyHintWidget::HINT_TEXT) contexts.push_back(lookup.context);
    // Exactly one lookup, under the context the translations are filed by; a second lookup of the
    // same text would add an entry and fail.
    EXPECT_EQ(contexts, std::vector<std::string>{"_EmptyHintWidget"});

    // Each shipped language has its own two lines.
    for (const auto& [code, native] : foundation::SUPPORTED_LANGUAGES) {
        // English is the source text itself, so the check for a differing text would fail on it.
        if (code == "en") continue;
        SCOPED_TRACE(std::string(code));
        const auto file = foundation::qm_path(code);
        ASSERT_TRUE(file);
        QTranslator translator;
        ASSERT_TRUE(translator.load(text_of(*file)));
        QCoreApplication::installTranslator(&translator);
        const EmptyHintWidget hint([](const QStringList&) {});
        QCoreApplication::removeTranslator(&translator);
        const QString text = hint._empty_label()->text();
        EXPECT_NE(text, EmptyHintWidget::HINT_TEXT);
        // One line break is two lines, the number the drawing test counts in English.
        EXPECT_EQ(text.count('\n'), 1) << text.toStdString();
    }
}

}  // namespace
}  // namespace tarkel::gui
