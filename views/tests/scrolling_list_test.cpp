/*
 * Opens the combo's popup in windows of chosen heights and checks which form it takes, where it
 * stands and how far it scrolls. Each test builds a ListHost, which fills the combo, rebuilds its
 * menu and shows the window; the test then opens the popup and reads the widgets through the
 * probe. A null scroll area means an ordinary menu, called a tree in some tests, and a non-null
 * one means the scrolling list. Most expected sizes come from measured widgets and from the room
 * above and below the combo inside the window, so they follow the font and style in use.
 */
#include "views/cascading_combo_box.h"
#include "views/selector_roles.h"
#include "views/selector_rows.h"
#include "views/tests/cascading_combo_box_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::CascadingComboBoxProbe;
using testing::count_pixels;
using testing::grab_png;
using testing::grab_with_popups;
using testing::pump_until;
using testing::test_application;

// n mode rows; row `tall` (when given) has eight description lines, the others one.
void fill_modes(CascadingComboBox& combo, int n, int tall = -1) {
    // Rows are described by index from 0 to n - 1, so the combo must be empty on entry; a second
    // fill needs clear() first.
    for (int i = 0; i < n; ++i) {
        combo.addItem(QString("Mode %1").arg(i));
        QString desc = QString("Description of mode %1").arg(i);
        if (i == tall) desc = QString("line\n").repeated(7) + "last line";
        combo.setItemData(i, desc, DescriptionRole);
    }
}

// Read from an empty combo that is never shown, so that a test can work out a window height before
// its ListHost exists. The sums rely on a filled combo having the same height hint, which ListHost
// resizes to.
int combo_height() { return CascadingComboBox().sizeHint().height(); }

// A window of the height the test sets with one combo in it; the window stands at (30, 20).
struct ListHost {
    // The rows, the current index and the menu are in place before the window shows. A failed wait
    // is an EXPECT because gtest's fatal ASSERT macros cannot be used in a constructor.
    ListHost(int window_h, int combo_y, int rows, int current, int tall = -1) {
        window.move(30, 20);
        window.resize(420, window_h);
        combo = new CascadingComboBox(&window);
        fill_modes(*combo, rows, tall);
        combo->setCurrentIndex(current);
        combo->move(10, combo_y);
        combo->resize(combo->sizeHint());
        combo->rebuild_menu();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    CascadingComboBoxProbe probe() const { return CascadingComboBoxProbe(*combo); }
    QMenu* menu() const { return probe().menu(); }
    QScrollArea* area() const { return probe().scroll_area(); }
    // Fetch the row again after rebuild_menu(), which replaces the row widgets and leaves the old
    // ones to be deleted.
    SelectorRow* row(int idx) const { return probe().row_by_index().at(idx); }
    QScrollBar* bar() const { return area()->verticalScrollBar(); }
    QRect combo_global() const { return {combo->mapToGlobal(QPoint(0, 0)), combo->size()}; }
    // Room is counted inside the window, not on the screen, and goes negative when the combo
    // sticks out of it.
    int room_below() const { return window.height() - combo->y() - combo->height(); }
    int room_above() const { return combo->y(); }
    void open() {
        combo->showPopup();
        EXPECT_TRUE(menu()->isVisible());
    }

    QWidget window;
    // A child of `window`, which deletes it.
    CascadingComboBox* combo;
};

TEST(ScrollingList, AMenuFittingNeitherSideIsOneListOnTheRoomierSide) {
    test_application();
    const int combo_h = combo_height();
    struct Case {
        const char* name;
        int window_h;
        int combo_y;
        bool below;
    };
    // With a combo 30 px high, the first case has 370 px below and 100 above, the second 100 below
    // and 370 above, and the third 200 on each side.
    for (const Case& row :
         {Case{"more room below", 500, 100, true}, Case{"more room above", 500, 500 - combo_h - 100, false},
          Case{"a tie goes below", 400 + combo_h, 200, true}}) {
        SCOPED_TRACE(row.name);
        ListHost host(row.window_h, row.combo_y, 60, 0);
        host.open();
        ASSERT_NE(host.area(), nullptr);
        const int room = std::max(host.room_below(), host.room_above());
        const QRect menu = host.menu()->geometry();
        EXPECT_EQ(menu.height(), room) << "the room less the chrome, plus the chrome";
        const int chrome = menu.height() - host.area()->height();
        EXPECT_GT(chrome, 0);
        EXPECT_LT(chrome, 30);
        if (row.below) {
            // QRect::bottom() is top + height - 1, the last pixel row inside the rectangle. For a
            // combo at y 100 and 30 high it is 129, so a menu below covers the combo's last pixel
            // row, while a menu above ends just before its first.
            EXPECT_EQ(menu.top(), host.combo_global().bottom());
        } else {
            EXPECT_EQ(menu.bottom(), host.combo_global().top() - 1);
        }
        EXPECT_TRUE(host.area()->verticalScrollBar()->isVisible());
        EXPECT_FALSE(host.area()->horizontalScrollBar()->isVisible());
        int widest = 0;
        for (const auto& [idx, r] : host.probe().row_by_index()) widest = std::max(widest, r->sizeHint().width());
        // The horizontal bar can stay hidden because the area has room for the widest row and the
        // vertical bar side by side; narrower rows are stretched to the widest.
        EXPECT_EQ(host.area()->width(), widest + host.area()->verticalScrollBar()->sizeHint().width());
        for (const auto& [idx, r] : host.probe().row_by_index()) EXPECT_EQ(r->width(), widest) << idx;
        EXPECT_EQ(host.probe().row_by_index().size(), 60u);
        EXPECT_EQ(host.probe().open_menus(), 0u) << "the list's rows are not tracked by menu hover";
        host.combo->hidePopup();
    }
}

TEST(ScrollingList, TheCurrentRowIsCentredAsFarAsTheListAllows) {
    test_application();
    for (int window_h : {400, 401}) {  // one of them gives an odd difference of heights
        SCOPED_TRACE(window_h);
        ListHost host(window_h, 10, 60, 30);
        host.open();
        ASSERT_NE(host.area(), nullptr);
        const int view_h = host.area()->viewport()->height();
        const SelectorRow* current = host.row(30);
        const int diff = view_h - current->height();
        // Row positions are those in the scrolled content, so taking off the bar's value gives the
        // distance from the viewport's top.
        const int top_gap = current->y() - host.bar()->value();
        // C++ division rounds toward zero, so a negative odd difference needs the - 1 to round
        // down: 7 gives 3 px above and 4 below, while -11 gives -12 / 2 = -6.
        EXPECT_EQ(top_gap, diff >= 0 ? diff / 2 : (diff - 1) / 2);
        EXPECT_GE(view_h - top_gap - current->height(), top_gap) << "a spare pixel lies below the row";
        host.combo->hidePopup();
    }
    struct End {
        const char* name;
        int current;
        bool at_top;
    };
    // Centring row 1 or row 58 of 60 would need a scroll value outside the bar's range, so the bar
    // rests at that end.
    for (const End& end : {End{"near the top", 1, true}, End{"near the bottom", 58, false}}) {
        SCOPED_TRACE(end.name);
        ListHost host(400, 10, 60, end.current);
        host.open();
        ASSERT_NE(host.area(), nullptr);
        EXPECT_EQ(host.bar()->value(), end.at_top ? 0 : host.bar()->maximum());
        host.combo->hidePopup();
    }
}

TEST(ScrollingList, AViewportLowerThanTheRowScrollsByTheFloorOfHalfTheDifference) {
    test_application();
    const int combo_h = combo_height();
    int chrome = 0, tall_h = 0;
    {
        // The chrome and the tall row's height are read from a popup that is really open, so a
        // first host measures them and is gone before the second is built.
        ListHost measure(400, 10, 40, 20, 20);
        measure.open();
        ASSERT_NE(measure.area(), nullptr);
        chrome = measure.menu()->height() - measure.area()->height();
        tall_h = measure.row(20)->height();
        measure.combo->hidePopup();
    }
    // The room below leaves a viewport 11 px lower than the tall current row.
    const int window_h = 10 + combo_h + (tall_h - 11) + chrome;
    // The room below is window_h - 10 - combo_h = tall_h - 11 + chrome, and taking off the chrome
    // leaves the viewport tall_h - 11. Only 10 px lie above, so the list goes below.
    ListHost host(window_h, 10, 40, 20, 20);
    host.open();
    ASSERT_NE(host.area(), nullptr);
    ASSERT_EQ(host.area()->viewport()->height(), tall_h - 11);
    EXPECT_EQ(host.row(20)->y() - host.bar()->value(), -6) << "6 px above the viewport's top, not 5";
    host.combo->hidePopup();
}

TEST(ScrollingList, NoCurrentRowScrollsNothing) {
    test_application();
    ListHost host(400, 10, 60, -1);
    host.open();
    ASSERT_NE(host.area(), nullptr);
    EXPECT_EQ(host.bar()->value(), 0);
    host.combo->hidePopup();
}

TEST(ScrollingList, ATreeThatFitsNowhereKeepsItsContentUnderACap) {
    test_application();
    struct Case {
        const char* name;
        bool submenu;
    };
    for (const Case& row : {Case{"with a submenu", true}, Case{"with a plain action", false}}) {
        SCOPED_TRACE(row.name);
        ListHost host(400, 10, 60, 0);
        // One odd item is enough to keep all the rows out of the list form: a row put in a group,
        // which makes a submenu, or an item added without a description, which is a plain action.
        if (row.submenu) {
            host.combo->setItemData(5, QStringLiteral("Long Boom"), MenuGroupRole);
        } else {
            host.combo->addItem("plain");
        }
        host.combo->rebuild_menu();
        // Read before opening puts a cap on the menu. The later check that the room is less than
        // this shows that the cap really cuts the menu, so the expected minimum is the room.
        const int natural = host.menu()->sizeHint().height();
        host.open();
        EXPECT_EQ(host.area(), nullptr);
        const int room = host.room_below();
        ASSERT_LT(room, natural);
        EXPECT_EQ(host.menu()->maximumHeight(), room);
        EXPECT_EQ(host.menu()->height(), std::min(natural, room));
        EXPECT_EQ(host.menu()->geometry().top(), host.combo_global().bottom());
        host.combo->hidePopup();
    }
}

TEST(ScrollingList, WithFivePixelsOfRoomTheListHoldsItsLowestRow) {
    test_application();
    const int combo_h = combo_height();
    // The window is 10 px higher than the combo, which at y 5 leaves 5 px on each side. Row 7 is
    // tall, so the rows differ in height and the lowest is not just any row.
    ListHost host(combo_h + 10, 5, 20, 3, 7);
    host.open();
    ASSERT_NE(host.area(), nullptr);
    // Starts far above a real row height, so the first row replaces it.
    int lowest = 1 << 20;
    for (const auto& [idx, r] : host.probe().row_by_index()) lowest = std::min(lowest, r->sizeHint().height());
    EXPECT_EQ(host.area()->height(), lowest);
    EXPECT_GT(host.menu()->height(), host.room_below()) << "past the bounds";
    EXPECT_EQ(host.menu()->geometry().top(), host.combo_global().bottom()) << "a tie of 5 and 5 goes below";
    host.combo->hidePopup();
}

TEST(ScrollingList, WithNoRoomOnEitherSideAListHoldsItsLowestRowAndATreeOnePixel) {
    test_application();
    const int combo_h = combo_height();
    struct Case {
        const char* name;
        int window_h;
        int combo_y;
        bool tree;
        int room;
    };
    // The window's first row is the combo's first (or below it), its last the combo's last (or above).
    const Case cases[] = {
        {"a list, no room", combo_h, 0, false, 0},
        {"a list, less than none", combo_h - 6, -3, false, -3},
        {"a tree, no room", combo_h, 0, true, 0},
        {"a tree, less than none", combo_h - 6, -3, true, -3},
    };
    // The room below is window_h - combo_y - combo_h: combo_h - 0 - combo_h = 0, and (combo_h - 6)
    // + 3 - combo_h = -3. The room above is combo_y itself, so every case is a tie.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ListHost host(row.window_h, row.combo_y, 20, 3, 7);
        // The constructor has already built a menu without this item, so it must be built again to
        // become a tree.
        if (row.tree) {
            host.combo->addItem("plain");
            host.combo->rebuild_menu();
        }
        ASSERT_EQ(std::max(host.room_below(), host.room_above()), row.room);
        host.open();
        if (row.tree) {
            EXPECT_EQ(host.area(), nullptr);
            EXPECT_EQ(host.menu()->maximumHeight(), 1) << "never a cap of zero or less";
            EXPECT_EQ(host.menu()->height(), 1);
        } else {
            ASSERT_NE(host.area(), nullptr);
            int lowest = 1 << 20;
            for (const auto& [idx, r] : host.probe().row_by_index()) lowest = std::min(lowest, r->sizeHint().height());
            EXPECT_EQ(host.area()->height(), lowest);
            EXPECT_GT(host.menu()->height(), lowest) << "the chrome around the row";
        }
        host.combo->hidePopup();
    }
}

TEST(ScrollingList, RebuildsKeepTheScrollOrSwitchForm) {
    test_application();
    {
        SCOPED_TRACE("a list that is a list again keeps its scroll value");
        ListHost host(400, 10, 60, 30);
        host.open();
        ASSERT_NE(host.area(), nullptr);
        // A value set by hand tells keeping the scroll apart from centring on row 30 again.
        host.bar()->setValue(123);
        host.combo->setItemText(4, "Mode four, renamed");
        host.combo->rebuild_menu();
        ASSERT_NE(host.area(), nullptr);
        EXPECT_EQ(host.bar()->value(), 123);
        EXPECT_TRUE(host.menu()->isVisible());
        host.combo->hidePopup();
    }
    {
        SCOPED_TRACE("a list whose new rows fit is placed as the menu");
        ListHost host(400, 10, 60, 2);
        host.open();
        ASSERT_NE(host.area(), nullptr);
        while (host.combo->count() > 3) host.combo->removeItem(host.combo->count() - 1);
        host.combo->rebuild_menu();
        EXPECT_EQ(host.area(), nullptr);
        EXPECT_TRUE(host.menu()->isVisible());
        // QWIDGETSIZE_MAX is Qt's value for no maximum, so the menu is left without a height cap.
        EXPECT_EQ(host.menu()->maximumHeight(), QWIDGETSIZE_MAX);
        EXPECT_EQ(host.menu()->height(), host.menu()->sizeHint().height());
        EXPECT_EQ(host.menu()->geometry().top(), host.combo_global().bottom());
        host.combo->hidePopup();
    }
    {
        SCOPED_TRACE("a menu whose new rows no longer fit becomes a list centred on the current row");
        ListHost host(400, 10, 3, 1);
        host.open();
        EXPECT_EQ(host.area(), nullptr);
        host.combo->clear();
        fill_modes(*host.combo, 60);
        // clear() dropped the current index, so it is set again before the rebuild. The popup was
        // an ordinary menu with no scroll value to keep, so the new list is centred as on a first
        // opening.
        host.combo->setCurrentIndex(30);
        host.combo->rebuild_menu();
        ASSERT_NE(host.area(), nullptr);
        const int diff = host.area()->viewport()->height() - host.row(30)->height();
        EXPECT_EQ(host.row(30)->y() - host.bar()->value(), diff >= 0 ? diff / 2 : (diff - 1) / 2);
        host.combo->hidePopup();
    }
    {
        SCOPED_TRACE("after a list, a grown window gets the tree back");
        // The twelve rows overflow a 200 px window but fit once it is 760 px high.
        ListHost host(200, 10, 12, 0);
        host.open();
        ASSERT_NE(host.area(), nullptr);
        host.combo->hidePopup();
        host.window.resize(420, 760);
        // The popup is shown again only when just_hid() has dropped and the window has its new
        // height, since the room is taken from the window.
        ASSERT_TRUE(pump_until([&] { return !host.probe().just_hid() && host.window.height() == 760; }));
        host.combo->showPopup();
        EXPECT_EQ(host.area(), nullptr);
        EXPECT_EQ(host.menu()->maximumHeight(), QWIDGETSIZE_MAX);
        EXPECT_EQ(host.menu()->height(), host.menu()->sizeHint().height());
        host.combo->hidePopup();
    }
}

TEST(ScrollingList, EnterAndLeaveHighlightExactlyTheHoveredRow) {
    test_application();
    ListHost host(300, 10, 30, -1);
    host.open();
    ASSERT_NE(host.area(), nullptr);
    // A hovered row that is not the current one shows the highlight's light tint.
    const QPalette pal = host.row(0)->palette();
    // The expected tint is the highlight at 35/255 over the base colour. This host has no current
    // row, so a row in this tint owes it to the hover.
    const QColor tint = testing::blend(pal.color(QPalette::Highlight), 35.0 / 255.0, pal.color(QPalette::Base));
    const auto highlighted_rows = [&] {
        const QImage shown = host.area()->viewport()->grab().toImage();
        std::vector<int> rows;
        for (int idx = 0; idx < 4; ++idx) {
            // Row geometry is in content coordinates; moving it up by the scroll value gives its
            // place in the grabbed viewport. A row counts when over half its pixels match, which
            // leaves space for the text drawn on it.
            const QRect box = host.row(idx)->geometry().translated(0, -host.bar()->value());
            if (count_pixels(
                    shown, [&](QColor c) { return testing::near(c, tint, 2); }, box) > box.width() * box.height() / 2)
                rows.push_back(idx);
        }
        return rows;
    };
    // The events are sent straight to the rows, so the test does not need to move the real
    // pointer.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(host.row(2), &enter);
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(highlighted_rows(), std::vector<int>{2});
    grab_png(*host.area(), "selector_list_hovered_row");
    QApplication::sendEvent(host.row(2), &leave);
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(highlighted_rows(), std::vector<int>{});

    // Rows a rebuild removes are no longer watched, though they live until the event loop runs.
    QPointer<SelectorRow> old_row = host.row(1);
    host.combo->rebuild_menu();
    // The next line sends an event to this row, so it must still exist; a QPointer turns null by
    // itself once its widget is deleted.
    ASSERT_FALSE(old_row.isNull());
    QApplication::sendEvent(old_row, &enter);
    EXPECT_FALSE(old_row->hover());
    // Naming the DeferredDelete type delivers the pending deletions here, without going back to an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // what the event loop does next
    EXPECT_TRUE(old_row.isNull());
    host.combo->hidePopup();
}

TEST(ScrollingList, AGrabShowsTheCurrentRowInTheMiddleOfTheViewport) {
    test_application();
    ListHost host(360, 10, 60, 30);
    host.open();
    ASSERT_NE(host.area(), nullptr);
    testing::pump_for(std::chrono::milliseconds(20));
    grab_with_popups(host.window, "selector_scrolling_list");
    const QImage viewport = host.area()->viewport()->grab().toImage();
    const QColor highlight = host.row(30)->palette().color(QPalette::Highlight);
    int first = -1, last = -1;
    // Walks down one pixel column near the left edge and keeps the first and last rows in the full
    // highlight colour. Both ends count, so rows 30 to 69 make a height of 40.
    for (int y = 0; y < viewport.height(); ++y)
        if (viewport.pixelColor(2, y) == highlight) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GE(first, 0) << "the current row is in view";
    EXPECT_EQ(last - first + 1, host.row(30)->height());
    // For a 101 px viewport and a 40 px row the gap above is 61 / 2 = 30, so the row spans 30 to
    // 69 and its middle is 49.5 against 50. Rounding costs half a pixel, within the tolerance of
    // 1.
    EXPECT_NEAR((first + last) / 2.0, (viewport.height() - 1) / 2.0, 1.0);
    host.combo->hidePopup();
}

}  // namespace
}  // namespace tarkel::views
