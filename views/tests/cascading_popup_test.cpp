/*
 * Drives the cascading combo box through real Qt widgets and events and compares what it shows
 * with expected trees, geometry, marks and pixels. Items carrying roles are appended to a combo, a
 * menu rebuild takes them in, and a probe reads back the tree, the rows and the guard state. Tests
 * that need an open popup put the combo in a shown host window, open it and send input through the
 * window handles, so events take their usual route. The release filter is one object for the whole
 * process and keeps its state between tests, so tests about arming disarm it first. After a menu
 * hides, a short-lived mark consumes the next open request, so a test that reopens must wait for
 * the mark to lapse.
 */
#include "views/cascading_combo_box.h"
#include "views/popup_guards.h"
#include "views/selector_roles.h"
#include "views/selector_rows.h"
#include "views/tests/cascading_combo_box_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidgetAction>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::CascadingComboBoxProbe;
using testing::count_pixels;
using testing::grab_with_popups;
using testing::pump_until;
using testing::test_application;

// One item and the roles it carries; unset roles stay unset.
struct Item {
    // The tests initialise these fields by position, and four of them share one type, so
    // reordering them would move values to other roles without a compile error.
    QString text;
    // An engaged but empty string differs from an unset one: `QString("")` writes the role with
    // empty text, while `std::nullopt` leaves the role without data. Several cases depend on that
    // difference, such as the group with an empty title.
    std::optional<QString> menu_group = std::nullopt;
    std::optional<QString> variant = std::nullopt;
    std::optional<QString> desc = std::nullopt;
    std::optional<QString> photo = std::nullopt;
    bool dev = false;
};

// Appends to whatever the combo already holds, so calls can be chained: four mode items take
// indices 0 to 3 and a following plain item gets 4. Nothing is rebuilt here; callers ask for that
// themselves.
void fill(CascadingComboBox& combo, const std::vector<Item>& items) {
    for (const Item& item : items) {
        // Read before the append, when the count equals the index the new item is about to get.
        const int i = combo.count();
        combo.addItem(item.text);
        if (item.menu_group) combo.setItemData(i, *item.menu_group, MenuGroupRole);
        if (item.variant) combo.setItemData(i, *item.variant, VariantKeyRole);
        if (item.desc) combo.setItemData(i, *item.desc, DescriptionRole);
        if (item.photo) combo.setItemData(i, *item.photo, KitImagePathRole);
        if (item.dev) combo.setItemData(i, true, DevOnlyRole);
    }
}

// Every item gets a description, so a combo filled from this has cascading content. With n = 2 the
// items are "Mode 0" and "Mode 1"; with n = 0 the result is empty.
std::vector<Item> mode_items(int n) {
    std::vector<Item> items;
    for (int i = 0; i < n; ++i)
        items.push_back(
            {QString("Mode %1").arg(i), std::nullopt, std::nullopt, QString("Description of mode %1").arg(i)});
    return items;
}

// ---- population ----

TEST(CascadingPopup, BuildsTheTreeFromGroupsInFirstSeenOrder) {
    test_application();
    // Joins the levels of a group path, so "A" + sep + "B" names submenu B inside submenu A.
    const QString sep = QString::fromUtf8(" \u00B7 ");
    struct Case {
        const char* name;
        std::vector<Item> items;
        QString tree;
        // Left null in most cases, which then keep the combo's own default text mapping.
        std::function<QString(const QString&)> display = nullptr;
    };
    // In the expected strings, brackets are a submenu, written as its title, a colon and its
    // children. In the decoration case "Long Boom · Omni", "Long Boom Omni" and "Omni (Long Boom)"
    // all come out as "Omni" inside "Long Boom", while "G · G Omni" inside "G" loses one prefix
    // and stays "G Omni".
    const std::vector<Case> cases = {
        {"ungrouped items keep their place around a group", {{"a"}, {"b", "G"}, {"c"}, {"d", "G"}}, "a, c, [G: b, d]"},
        {"a group first", {{"x", "G"}, {"y"}}, "[G: x], y"},
        {"a deeper group joins its prefix's submenu", {{"x", "A" + sep + "B"}, {"y", "A"}}, "[A: [B: x], y]"},
        {"one level under two parents is two submenus",
         {{"p", "A" + sep + "C"}, {"q", "B" + sep + "C"}},
         "[A: [C: p]], [B: [C: q]]"},
        {"the empty text is a group", {{"Omni", QString("")}}, "[: Omni]"},
        {"the menu group wins over the variant", {{"m", "M", "V"}, {"v", std::nullopt, "V"}}, "[M: m], [V: v]"},
        {"one decoration per level is cut",
         {{"Long Boom" + sep + "Omni", "Long Boom"},
          {"Long Boom Omni", "Long Boom"},
          {"Omni (Long Boom)", "Long Boom"},
          {"G" + sep + "G Omni", "G"},
          {"A" + sep + "B" + sep + "Omni", "A" + sep + "B"}},
         "[Long Boom: Omni, Omni, Omni], [G: G Omni], [A: [B: Omni]]"},
        {"kit headers are display-mapped, their items are not",
         {{"k1", std::nullopt, "fam", std::nullopt, QString("")},
          {"k2", std::nullopt, std::nullopt, std::nullopt, QString("")}},
         "[Family: k1], Kit Two",
         [](const QString& id) {
             // "k1" has a mapping too, so a mapped leaf would read "Kit One". The expected tree
             // keeps it as "k1" under the mapped header "Family", while the ungrouped "k2" is
             // mapped to "Kit Two".
             return id == "fam"  ? QString("Family")
                    : id == "k1" ? QString("Kit One")
                    : id == "k2" ? QString("Kit Two")
                                 : id;
         }},
        {"a kit header is DEV only when every item below it is",
         {{"a", std::nullopt, "F", std::nullopt, QString(""), true},
          {"b", std::nullopt, "F", std::nullopt, QString(""), true},
          {"c", std::nullopt, "G", std::nullopt, QString(""), true},
          {"d", std::nullopt, "G", std::nullopt, QString("")},
          {"e", std::nullopt, "H" + sep + "I", std::nullopt, QString(""), true},
          {"f", std::nullopt, "H", std::nullopt, QString(""), true}},
         "[F DEV: a, b], [G: c, d], [H DEV: [I DEV: e], f]"},
    };
    // Each case gets its own combo, so no groups or display function carry over from the case
    // before.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CascadingComboBox combo;
        if (row.display) combo.set_display_fn(row.display);
        fill(combo, row.items);
        combo.rebuild_menu();
        EXPECT_EQ(CascadingComboBoxProbe(combo).tree(), row.tree);
    }
}

// A drop-down refilled while closed makes no row until it opens, and then shows its items as they
// are at the opening: an owner refilling a drop-down of a thousand kits pays for none of its rows.
TEST(CascadingPopup, AClosedDropDownMakesItsRowsWhenItOpens) {
    test_application();
    QWidget host;
    host.resize(400, 300);
    // Owned by the host as its child widget, so it is destroyed with the host and needs no delete.
    auto* combo = new CascadingComboBox(&host);
    fill(*combo, {{"kit a", std::nullopt, std::nullopt, std::nullopt, QString("/a.png")},
                  {"kit b", std::nullopt, std::nullopt, std::nullopt, QString("/b.png")}});
    combo->rebuild_menu();
    // Changed after the rebuild with no second rebuild, so "kit c" can show up below only if the
    // rows are made from the model at the opening.
    combo->setItemText(1, "kit c");
    // Searches the combo's children directly instead of going through the probe, since other tests
    // get rows from the probe without opening the popup.
    EXPECT_TRUE(combo->findChildren<SelectorRow*>().isEmpty());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    combo->showPopup();
    CascadingComboBoxProbe probe(*combo);
    ASSERT_TRUE(probe.menu()->isVisible());
    EXPECT_EQ(probe.tree(), "kit a, kit c");
    combo->hidePopup();
}

TEST(CascadingPopup, EachItemBecomesTheRowItsRolesAskFor) {
    test_application();
    CascadingComboBox combo;
    // Covers description alone, photo alone, both, neither, and a description that is present but
    // empty. The last one must count as having none.
    fill(combo, {{"mode", std::nullopt, std::nullopt, QString("desc")},
                 {"kit", std::nullopt, std::nullopt, std::nullopt, QString("/photo.png")},
                 {"both", std::nullopt, std::nullopt, QString("desc"), QString("/photo.png")},
                 {"plain R&D"},
                 {"empty description", std::nullopt, std::nullopt, QString("")}});
    combo.rebuild_menu();
    CascadingComboBoxProbe probe(combo);
    const auto& rows = probe.row_by_index();
    // Items without a row widget still have an entry, holding null, so the size equals the item
    // count and `at(3)` below returns null instead of throwing.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(qobject_cast<AlgoRowWidget*>(rows.at(0)), nullptr);
    EXPECT_NE(qobject_cast<KitRowWidget*>(rows.at(1)), nullptr);
    EXPECT_NE(qobject_cast<AlgoRowWidget*>(rows.at(2)), nullptr) << "a description wins over a photo";
    EXPECT_EQ(rows.at(3), nullptr) << "neither: a plain action";
    EXPECT_EQ(rows.at(4), nullptr);
    EXPECT_EQ(probe.menu()->actions().size(), 5);
    // Qt reads a single & in an action's text as a mnemonic marker, so it has to be doubled to be
    // drawn.
    EXPECT_EQ(probe.menu()->actions().at(3)->text(), "plain R&&D") << "an & shows as written";
    EXPECT_EQ(probe.row_widgets().size(), 5u);
}

TEST(CascadingPopup, StyleSheetsLeaveRoomForNativeArrowsOnTheRootOnly) {
    test_application();
    // Taken from the running style because the arrow's width differs between styles; a fixed
    // number would tie the test to one of them.
    const int indicator = QApplication::style()->pixelMetric(QStyle::PM_MenuButtonIndicator);
    {
        CascadingComboBox modes;
        fill(modes,
             {{"Omni", "Long Boom", std::nullopt, QString("d")}, {"Top", std::nullopt, std::nullopt, QString("d")}});
        modes.rebuild_menu();
        CascadingComboBoxProbe probe(modes);
        // The root here has a description row next to a submenu header, and it reserves 10 pixels
        // plus the arrow's width.
        EXPECT_EQ(probe.menu()->styleSheet(), CascadingComboBoxProbe::menu_qss(10 + indicator));
        QMenu* submenu = probe.menu()->actions().at(0)->menu();
        ASSERT_NE(submenu, nullptr);
        EXPECT_EQ(submenu->title(), "Long Boom");
        // The nested menu gets the default sheet, without the extra room.
        EXPECT_EQ(submenu->styleSheet(), CascadingComboBoxProbe::menu_qss());
    }
    {
        CascadingComboBox kits;
        fill(kits, {{"k1", std::nullopt, "Family", std::nullopt, QString("")}});
        kits.rebuild_menu();
        CascadingComboBoxProbe probe(kits);
        // With kit rows, even a root that holds a submenu keeps the default sheet.
        EXPECT_EQ(probe.menu()->styleSheet(), CascadingComboBoxProbe::menu_qss());
        EXPECT_EQ(probe.menu()->actions().at(0)->menu()->styleSheet(), CascadingComboBoxProbe::menu_qss());
    }
}

TEST(CascadingPopup, PlainOrNoItemsLeaveTheMenuEmptyAndOpenQtsList) {
    test_application();
    struct Case {
        const char* name;
        std::vector<Item> items;
    };
    // The last case writes both roles as empty text. Without a group or variant, that is not
    // enough to make the content cascading.
    for (const Case& row :
         {Case{"no items", {}}, Case{"plain items", {{"a"}, {"b"}}},
          Case{"empty descriptions and photos", {{"a", std::nullopt, std::nullopt, QString(""), QString("")}}}}) {
        SCOPED_TRACE(row.name);
        QWidget host;
        auto* combo = new CascadingComboBox(&host);
        fill(*combo, row.items);
        combo->rebuild_menu();
        CascadingComboBoxProbe probe(*combo);
        EXPECT_FALSE(probe.has_cascading_content());
        EXPECT_TRUE(probe.menu()->actions().isEmpty());
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        combo->showPopup();
        EXPECT_FALSE(probe.menu()->isVisible());
        // Qt's own `showPopup` returns early for a combo without items, so there is no list to
        // expect in the first case.
        if (combo->count() > 0) {
            EXPECT_TRUE(combo->view()->isVisible()) << "Qt's own list";
        }
        combo->hidePopup();
    }
}

TEST(CascadingPopup, ItemEnabledIsTheModelsFlagAndTrueOutsideIt) {
    test_application();
    CascadingComboBox combo;
    combo.addItems({"a", "b"});
    // A combo's default model is a `QStandardItemModel`, which is what makes this cast succeed;
    // the enabled flag is held by the item.
    qobject_cast<QStandardItemModel*>(combo.model())->item(1)->setEnabled(false);
    CascadingComboBoxProbe probe(combo);
    EXPECT_TRUE(probe.item_enabled(0));
    EXPECT_FALSE(probe.item_enabled(1));
    // With two items, 2 is the first index past the end and -1 is Qt's value for no item. Both are
    // answered with true, not treated as disabled.
    for (int outside : {2, 50, -1}) EXPECT_TRUE(probe.item_enabled(outside)) << outside;
}

// ---- an open popup in a host window ----

// A host window with one combo at a chosen place; the test sets the window's size.
struct Host {
    // The window owns the combo. There is no layout, so the combo stays exactly where it is put,
    // and the placement tests compute from that position.
    explicit Host(QSize size, QPoint combo_at = {10, 10}, QPoint window_at = {40, 40}) {
        window.move(window_at);
        window.resize(size);
        combo = new CascadingComboBox(&window);
        combo->move(combo_at);
        combo->setFocusPolicy(Qt::StrongFocus);
    }
    // Tests fill the combo first because its size hint depends on the items. Waiting for exposure
    // matters because popups and input need a window that is really on screen.
    void show() {
        combo->resize(combo->sizeHint());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    [[nodiscard]] QMenu* menu() const { return CascadingComboBoxProbe(*combo).menu(); }
    // Looks the row up anew on every call, so it stays right after a rebuild has replaced the
    // rows. It returns null for an item shown as a plain action and throws for an index that has
    // no entry.
    [[nodiscard]] QWidget* row(int idx) const { return CascadingComboBoxProbe(*combo).row_by_index().at(idx); }
    // A click on a widget inside the open popup, through the popup's window as the window system
    // delivers it.
    void click_in_menu(QWidget* inside) const {
        // An open menu is a top-level window of its own, so the point has to be mapped into that
        // window and not into the host. A null row cannot be passed here.
        QWidget* popup = inside->window();
        const QPoint at = inside->mapTo(popup, inside->rect().center());
        QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {}, at);
    }
    QWidget window;
    CascadingComboBox* combo;
};

// Calls the filter directly with a press, which disarms it without any widget receiving the event.
// An earlier test may have left the shared filter armed.
void disarm_release_swallow() {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
    PopupReleaseSwallowFilter::instance().eventFilter(nullptr, &press);
}

TEST(CascadingPopup, APickClosesTheMenuAndReportsOnlyTheIndexChange) {
    test_application();
    Host host({360, 420});
    fill(*host.combo, mode_items(4));
    // A second call appends, so the plain item gets index 4, which the last step of this test
    // picks.
    fill(*host.combo, {{"plain one"}});
    qobject_cast<QStandardItemModel*>(host.combo->model())->item(3)->setEnabled(false);
    host.combo->rebuild_menu();
    host.show();
    // The spies are created after the fill, because adding the first item to an empty combo moves
    // the current index from -1 to 0 and would be counted.
    QSignalSpy changes(host.combo, &QComboBox::currentIndexChanged);
    QSignalSpy activations(host.combo, &QComboBox::activated);

    host.combo->showPopup();
    ASSERT_TRUE(host.menu()->isVisible());
    host.click_in_menu(host.row(2));
    EXPECT_FALSE(host.menu()->isVisible());
    EXPECT_EQ(host.combo->currentIndex(), 2);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_TRUE(qobject_cast<SelectorRow*>(host.row(2))->is_current());
    EXPECT_FALSE(qobject_cast<SelectorRow*>(host.row(0))->is_current());

    // The current row closes the menu and reports nothing.
    ASSERT_TRUE(pump_until([&] { return !CascadingComboBoxProbe(*host.combo).just_hid(); }));
    // The wait before this call is needed: while the hide mark is still set, the open request
    // would be consumed and the click would have no menu to land on.
    host.combo->showPopup();
    host.click_in_menu(host.row(2));
    EXPECT_FALSE(host.menu()->isVisible());
    EXPECT_EQ(changes.count(), 1);

    // A disabled row cannot be picked.
    ASSERT_TRUE(pump_until([&] { return !CascadingComboBoxProbe(*host.combo).just_hid(); }));
    host.combo->showPopup();
    host.click_in_menu(host.row(3));
    // The index is still the 2 from the first pick; item 3 was disabled in the model before the
    // rebuild.
    EXPECT_EQ(host.combo->currentIndex(), 2);

    // A plain action picks like a row.
    host.menu()->hide();
    ASSERT_TRUE(pump_until([&] { return !CascadingComboBoxProbe(*host.combo).just_hid(); }));
    host.combo->showPopup();
    QAction* plain = CascadingComboBoxProbe(*host.combo).action_showing("plain one");
    ASSERT_NE(plain, nullptr);
    // A plain action has no widget to click, so its rectangle comes from the menu, already in the
    // menu's own coordinates.
    const QRect at = host.menu()->actionGeometry(plain);
    QTest::mouseClick(host.menu()->windowHandle(), Qt::LeftButton, {}, at.center());
    EXPECT_EQ(host.combo->currentIndex(), 4);
    EXPECT_EQ(activations.count(), 0);
}

TEST(CascadingPopup, AnOwnerRefillingTheComboFromItsIndexSlotIsSafe) {
    test_application();
    Host host({360, 420});
    fill(*host.combo, mode_items(5));
    host.combo->rebuild_menu();
    host.show();
    int refills = 0;
    QObject::connect(host.combo, &QComboBox::currentIndexChanged, host.combo, [&](int index) {
        ++refills;
        {
            // Clearing and refilling change the index several times. Unblocked, those changes
            // would call this slot again from inside itself. The inner scope ends the block before
            // the rebuild.
            const QSignalBlocker quiet(host.combo);
            host.combo->clear();
            fill(*host.combo, mode_items(6));
            host.combo->setCurrentIndex(index);
        }
        host.combo->rebuild_menu();  // deletes the rows of the pick still running, unless deferred
    });
    host.combo->showPopup();
    // A `QPointer` turns null when its widget is destroyed, which lets the test see when the
    // picked row really goes.
    QPointer<QWidget> picked = host.row(3);
    host.click_in_menu(picked);
    // The index changes made under the blocker are not reported, so one pick gives one refill.
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(host.combo->currentIndex(), 3);
    EXPECT_EQ(host.combo->count(), 6);
    EXPECT_TRUE(qobject_cast<SelectorRow*>(host.row(3))->is_current());
    // Deferred deletes wait in the event queue, so they are flushed explicitly; the old row stays
    // alive until this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows go now
    EXPECT_TRUE(picked.isNull());

    CascadingComboBoxProbe probe(*host.combo);
    probe.clear_menu();
    // The second call meets an already empty menu and must leave the same state behind.
    probe.clear_menu();
    EXPECT_TRUE(probe.menu()->actions().isEmpty());
    EXPECT_EQ(probe.open_menus(), 0u);
    EXPECT_TRUE(probe.row_widgets().empty());
    // `QWIDGETSIZE_MAX` is Qt's value for no limit, so no height cap is left over for the next
    // content.
    EXPECT_EQ(probe.menu()->maximumHeight(), QWIDGETSIZE_MAX);
}

TEST(CascadingPopup, RowsAreMarkedForTheItemTheComboEndsUpWith) {
    test_application();
    Host host({360, 420});
    fill(*host.combo, mode_items(4));
    host.combo->rebuild_menu();
    host.show();
    // Collects every marked index instead of checking one row, so a stale second mark would show
    // up too. Null entries belong to items without a row widget and are skipped.
    const auto marked = [&] {
        std::vector<int> current;
        for (const auto& [idx, row] : CascadingComboBoxProbe(*host.combo).row_by_index())
            if (row && row->is_current()) current.push_back(idx);
        return current;
    };
    // An owner refuses item 2 by going back to item 0 from its change slot.
    const QMetaObject::Connection refusal =
        QObject::connect(host.combo, &QComboBox::currentIndexChanged, host.combo, [&](int index) {
            if (index == 2) host.combo->setCurrentIndex(0);
        });
    host.combo->setCurrentIndex(1);
    EXPECT_EQ(marked(), std::vector<int>{1});
    // The slot moves to 0 while the change to 2 is still being reported, so receivers can hear the
    // two changes out of order. The marks have to match where the combo ends, not the last index
    // reported.
    host.combo->setCurrentIndex(2);
    EXPECT_EQ(host.combo->currentIndex(), 0);
    EXPECT_EQ(marked(), std::vector<int>{0});
    host.combo->showPopup();  // and when the refused pick comes from the menu
    host.click_in_menu(host.row(2));
    EXPECT_EQ(host.combo->currentIndex(), 0);
    EXPECT_EQ(marked(), std::vector<int>{0});
    QObject::disconnect(refusal);

    // The items are 0 to 3, so 4 is the first index past the end. Qt turns an index outside the
    // model into -1.
    for (int outside : {-1, 4, 99}) {
        SCOPED_TRACE(outside);
        // Starts each round from a valid, marked item; otherwise the second and third rounds would
        // go from -1 to -1 and change nothing.
        host.combo->setCurrentIndex(3);
        host.combo->setCurrentIndex(outside);
        EXPECT_EQ(host.combo->currentIndex(), -1);
        EXPECT_EQ(marked(), std::vector<int>{}) << "no item selected: no row marked";
    }
}

TEST(CascadingPopup, ARebuildSkipsASubmenuDestroyedAlready) {
    test_application();
    Host host({360, 420});
    fill(*host.combo, {{"Alpha", QString("Group")}, {"Beta", QString("Group")}, {"Gamma"}});
    host.combo->rebuild_menu();
    CascadingComboBoxProbe probe(*host.combo);
    const QString tree = probe.tree();
    ASSERT_EQ(tree, "[Group: Alpha, Beta], Gamma");
    // One submenu in the tree gives a count of two.
    ASSERT_EQ(probe.open_menus(), 2u);
    QMenu* submenu = probe.menu()->actions().front()->menu();
    ASSERT_NE(submenu, nullptr);
    // Deleted behind the combo's back, so the next rebuild must not touch this menu through a
    // pointer it kept.
    delete submenu;
    host.combo->rebuild_menu();
    EXPECT_EQ(probe.tree(), tree);
    EXPECT_EQ(probe.open_menus(), 2u);
    // Lets pending deletions run before the new tree is opened, so that anything still tied to the
    // old widgets would show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host.show();
    host.combo->showPopup();  // the new tree works
    EXPECT_TRUE(host.menu()->isVisible());
    host.combo->hidePopup();
}

TEST(CascadingPopup, DownKeyThroughTheBaseClassMarksTheRows) {
    test_application();
    Host host({300, 300});
    fill(*host.combo, mode_items(3));
    host.combo->rebuild_menu();
    host.show();
    host.combo->setFocus();
    // The key is handled by the combo itself with the menu closed. The index goes from 0, set when
    // the first item was added, to 1, and the marks must follow without a pick.
    QTest::keyClick(host.combo, Qt::Key_Down);
    EXPECT_EQ(host.combo->currentIndex(), 1);
    EXPECT_FALSE(qobject_cast<SelectorRow*>(host.row(0))->is_current());
    EXPECT_TRUE(qobject_cast<SelectorRow*>(host.row(1))->is_current());
}

TEST(CascadingPopup, RebuildKeepsAnOpenMenuOpenAndHidesOneLeftEmpty) {
    test_application();
    struct Case {
        const char* name;
        bool open;
        std::vector<Item> refill;
        bool stays_open;
    };
    for (const Case& row :
         {Case{"closed: contents only", false, mode_items(3), false},
          Case{"open, still rich", true, mode_items(3), true}, Case{"open, now plain", true, {{"a"}, {"b"}}, false},
          Case{"open, now empty", true, {}, false}}) {
        SCOPED_TRACE(row.name);
        Host host({360, 420});
        fill(*host.combo, mode_items(2));
        host.combo->rebuild_menu();
        host.show();
        if (row.open) host.combo->showPopup();
        const QRect geometry_before = host.menu()->geometry();
        // Attached after the opening and before the refill, so it counts the hides that the refill
        // and the rebuild cause.
        QSignalSpy hides(host.menu(), &QMenu::aboutToHide);
        host.combo->clear();
        fill(*host.combo, row.refill);
        host.combo->rebuild_menu();
        EXPECT_EQ(host.menu()->isVisible(), row.stays_open);
        EXPECT_EQ(hides.count(), row.open && !row.stays_open ? 1 : 0);
        if (!row.open) {
            EXPECT_EQ(host.menu()->geometry(), geometry_before) << "nothing placed";
        }
        if (row.stays_open) {
            // An open menu must survive the rebuild without a hide in between; a leftover mark
            // would consume the next open request.
            EXPECT_FALSE(CascadingComboBoxProbe(*host.combo).just_hid());
            EXPECT_EQ(host.menu()->actions().size(), 3);
            // The menu went from two rows to three while open, so it has to be resized to its new
            // hint.
            EXPECT_EQ(host.menu()->height(), host.menu()->sizeHint().height());
        }
        host.combo->hidePopup();
    }
}

// ---- guards ----

TEST(CascadingPopup, TheReleaseOfTheOpeningPressDoesNotCloseAMenuAbove) {
    test_application();
    disarm_release_swallow();
    Host host({360, 420}, {10, 380});  // near the bottom: the menu opens above
    fill(*host.combo, mode_items(4));
    host.combo->rebuild_menu();
    host.show();
    // The combo's geometry is in the window's coordinates, which is what the window handle expects
    // below.
    const QPoint face = host.combo->geometry().center();
    QTest::mousePress(host.window.windowHandle(), Qt::LeftButton, {}, face);
    ASSERT_TRUE(host.menu()->isVisible());
    EXPECT_LT(host.menu()->geometry().bottom(), host.combo->mapToGlobal(QPoint(0, 0)).y()) << "above the combo";
    EXPECT_TRUE(PopupReleaseSwallowFilter::instance().armed());
    // Released a few pixels away from the press. The menu must stay open, and this release uses up
    // the one the filter was armed for.
    QTest::mouseRelease(host.window.windowHandle(), Qt::LeftButton, {}, face + QPoint(6, 3));
    EXPECT_TRUE(host.menu()->isVisible());
    EXPECT_FALSE(PopupReleaseSwallowFilter::instance().armed()) << "one release only";

    // A full click after the swallowed release must pick normally, which shows the guard does not
    // eat later input.
    host.click_in_menu(host.row(1));
    EXPECT_FALSE(host.menu()->isVisible());
    EXPECT_EQ(host.combo->currentIndex(), 1);
}

TEST(PopupReleaseSwallowFilter, SwallowsOneReleaseAndAPressDisarmsIt) {
    test_application();
    PopupReleaseSwallowFilter& filter = PopupReleaseSwallowFilter::instance();
    EXPECT_EQ(&PopupReleaseSwallowFilter::instance(), &filter);
    // The events go straight into `eventFilter`, so their positions do not matter. A true result
    // means the event is stopped and false lets it through.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton, Qt::NoButton, {});
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
    QEvent other(QEvent::Enter);
    disarm_release_swallow();
    EXPECT_FALSE(filter.eventFilter(nullptr, &release)) << "disarmed: passes";
    filter.arm();
    // An unrelated event passes and leaves the filter armed, as the swallowed release on the next
    // line shows.
    EXPECT_FALSE(filter.eventFilter(nullptr, &other));
    EXPECT_TRUE(filter.eventFilter(nullptr, &release));
    EXPECT_FALSE(filter.eventFilter(nullptr, &release)) << "only the first";
    filter.arm();
    EXPECT_FALSE(filter.eventFilter(nullptr, &press));
    EXPECT_FALSE(filter.eventFilter(nullptr, &release)) << "a press disarmed it";
}

TEST(CascadingPopup, AKeyboardOpenArmsNothing) {
    test_application();
    disarm_release_swallow();
    Host host({360, 420});
    fill(*host.combo, mode_items(3));
    host.combo->rebuild_menu();
    host.show();
    // F4 opens a combo from the keyboard, so no button release will follow and an armed filter
    // would swallow an unrelated one.
    QTest::keyClick(host.combo, Qt::Key_F4);
    ASSERT_TRUE(host.menu()->isVisible());
    EXPECT_FALSE(PopupReleaseSwallowFilter::instance().armed());
    host.combo->hidePopup();
}

TEST(CascadingPopup, AnOpenRequestRightAfterAHideIsConsumed) {
    test_application();
    Host host({360, 420});
    fill(*host.combo, mode_items(3));
    host.combo->rebuild_menu();
    host.show();
    CascadingComboBoxProbe probe(*host.combo);
    host.combo->hidePopup();
    EXPECT_FALSE(probe.just_hid()) << "hiding a closed menu marks nothing";
    host.combo->showPopup();
    ASSERT_TRUE(host.menu()->isVisible());
    host.combo->hidePopup();
    EXPECT_TRUE(probe.just_hid());
    // This request comes right after the hide. It opens nothing but clears the mark, so the next
    // call opens at once.
    host.combo->showPopup();
    EXPECT_FALSE(host.menu()->isVisible()) << "within 50 ms: nothing opens";
    EXPECT_FALSE(probe.just_hid()) << "and the mark is spent";
    host.combo->showPopup();
    EXPECT_TRUE(host.menu()->isVisible());
    host.combo->hidePopup();
    // The 2000 ms is an upper limit, not a delay; the wait ends as soon as the mark is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.just_hid(); }, 2000)) << "the mark lapses by itself";
    host.combo->showPopup();
    EXPECT_TRUE(host.menu()->isVisible());
    host.combo->hidePopup();
}

// ---- placement ----

TEST(CascadingPopup, OpensBelowWhenItFitsElseAboveAtTheCombosLeftEdge) {
    test_application();
    // Measured from a separate, unshown combo with the same items, because the window heights of
    // the cases are computed from it.
    int menu_h = 0;
    {
        CascadingComboBox measure;
        fill(measure, mode_items(4));
        measure.rebuild_menu();
        menu_h = CascadingComboBoxProbe(measure).menu()->sizeHint().height();
    }
    ASSERT_GT(menu_h, 60);
    const int combo_h = CascadingComboBox().sizeHint().height();
    struct Case {
        const char* name;
        int window_h;
        int combo_y;
        bool below;
    };
    // room below = (window top + window height − 1) − (combo's last row) = window_h − combo_y − combo_h.
    const int tall = 2 * menu_h + 50;  // room above for the menu when the combo sits low
    // With a menu of 100 and a combo of 25, the exact case has a window of 135 and room 135 − 10 −
    // 25 = 100. One pixel short has a window of 250 and the combo at 126, so the room is 250 − 126
    // − 25 = 99 and the menu goes above, where 126 rows are free.
    for (const Case& row : {Case{"room to spare below", menu_h + 200, 10, true},
                            Case{"exactly the room below", 10 + combo_h + menu_h, 10, true},
                            Case{"one pixel short below", tall, tall - combo_h - menu_h + 1, false},
                            Case{"near the bottom", tall, tall - combo_h - 4, false}}) {
        SCOPED_TRACE(row.name);
        Host host({400, row.window_h}, {20, row.combo_y}, {30, 20});
        fill(*host.combo, mode_items(4));
        host.combo->rebuild_menu();
        host.show();
        // Done after `show`, which sets the combo to its size hint. The height is kept so that the
        // room computed for each case still holds.
        host.combo->resize(380, host.combo->height());  // a wide combo: the menu keeps its own width
        host.combo->showPopup();
        const QRect menu = host.menu()->geometry();
        const QRect combo(host.combo->mapToGlobal(QPoint(0, 0)), host.combo->size());
        EXPECT_EQ(menu.left(), combo.left());
        EXPECT_EQ(menu.width(), host.menu()->sizeHint().width());
        EXPECT_LT(menu.width(), 380);
        EXPECT_EQ(menu.height(), menu_h);
        if (row.below) {
            // `QRect::bottom()` is the last row inside the rectangle, so the two overlap by one
            // row: a combo at 10 with height 25 ends on row 34, and the menu starts on 34.
            EXPECT_EQ(menu.top(), combo.bottom()) << "its first row on the combo's last";
        } else {
            EXPECT_EQ(menu.bottom(), combo.top() - 1) << "its last row just above the combo";
        }
        host.combo->hidePopup();
    }
}

TEST(CascadingPopup, BoundsAreTheClientAreaCutToTheScreen) {
    test_application();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Host inside({300, 200}, {10, 10}, screen.topLeft() + QPoint(50, 60));
    inside.show();
    EXPECT_EQ(CascadingComboBoxProbe(*inside.combo).popup_bounds(),
              QRect(inside.window.mapToGlobal(QPoint(0, 0)), QSize(300, 200)));
    // The window starts 199 columns and 149 rows before the screen's last pixel, so with no frame
    // about 200 by 150 of its 400 by 400 pixels are on screen.
    Host hanging({400, 400}, {10, 10}, screen.bottomRight() - QPoint(199, 149));
    hanging.show();
    // Asked from the window instead of assumed, since a frame shifts the client area and a window
    // manager may place the window elsewhere.
    const QPoint origin = hanging.window.mapToGlobal(QPoint(0, 0));
    ASSERT_LT(screen.right() - origin.x(), 399) << "the window must reach past the screen";
    // This `QRect` constructor takes two corners and includes both, so the expected area ends on
    // the screen's last pixel.
    EXPECT_EQ(CascadingComboBoxProbe(*hanging.combo).popup_bounds(), QRect(origin, screen.bottomRight()));
}

// ---- hover ----

TEST(CascadingPopup, HoverFollowsTheHoveredActionAcrossTheTree) {
    test_application();
    Host host({400, 420});
    fill(*host.combo, {{"Grellis", std::nullopt, std::nullopt, std::nullopt, QString("")},
                       {"Tolkar One", std::nullopt, "Tolkar", std::nullopt, QString("")},
                       {"Tolkar Two", std::nullopt, "Tolkar", std::nullopt, QString("")}});
    host.combo->rebuild_menu();
    host.show();
    CascadingComboBoxProbe probe(*host.combo);
    host.combo->showPopup();
    QAction* header = probe.action_showing("Tolkar");
    QAction* entry = probe.action_showing("Two");  // "Tolkar Two" inside the Tolkar submenu
    ASSERT_TRUE(header && entry);
    // Lists every row that has hover on, so a row that failed to clear appears in the result.
    // Sorting keeps the text independent of the container's order.
    const auto hovered = [&] {
        QStringList names;
        for (const auto& [action, row] : probe.row_widgets())
            if (row && row->hover()) names << row->text();
        names.sort();
        return names.join(",");
    };
    host.menu()->setActiveAction(probe.action_showing("Grellis"));
    EXPECT_EQ(hovered(), "Grellis");
    host.menu()->setActiveAction(header);
    EXPECT_EQ(hovered(), "Tolkar");
    QMenu* submenu = header->menu();
    // Opened directly, so the test does not depend on the delay before a menu opens its submenu.
    submenu->popup(host.menu()->geometry().topRight());
    submenu->setActiveAction(entry);
    EXPECT_EQ(hovered(), "Two") << "entering the submenu clears its header";
    submenu->hide();
    EXPECT_EQ(hovered(), "") << "a submenu closing clears every row";
    EXPECT_TRUE(host.menu()->isVisible());
    host.combo->hidePopup();
}

TEST(CascadingPopup, ARebuildTakesAnOpenOldSubmenuOffTheScreen) {
    test_application();
    Host host({400, 420});
    fill(*host.combo, {{"Tolkar One", std::nullopt, "Tolkar", std::nullopt, QString("")},
                       {"Grellis", std::nullopt, std::nullopt, std::nullopt, QString("")}});
    host.combo->rebuild_menu();
    host.show();
    host.combo->showPopup();
    // Tracked by a `QPointer` because the rebuild replaces this menu, and the end of the test
    // checks that it was deleted.
    QPointer<QMenu> old_submenu = CascadingComboBoxProbe(*host.combo).action_showing("Tolkar")->menu();
    old_submenu->popup(host.menu()->geometry().topRight());
    ASSERT_TRUE(old_submenu->isVisible());
    host.combo->rebuild_menu();
    EXPECT_TRUE(host.menu()->isVisible());
    // Checked before the deferred deletes run: the old submenu still exists here, so it must have
    // been hidden and not merely queued for deletion.
    EXPECT_FALSE(old_submenu->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old_submenu.isNull());
    host.combo->hidePopup();
}

TEST(CascadingPopup, TheOpenMenuShowsModeRowsWithTheirDescriptions) {
    test_application();
    Host host({420, 460});
    fill(*host.combo, {{"Linear Cardioid", std::nullopt, std::nullopt,
                        QString("A fixed, distortionless beamformer toward the\nspeaker's mouth.")},
                       {"Omni", std::nullopt, std::nullopt, QString("Output of the array's omni microphone.")},
                       {"Adaptive Beam", std::nullopt, std::nullopt, QString("Steers toward the dominant\nspeaker."),
                        std::nullopt, true},
                       {"Long Boom" + QString::fromUtf8(" \u00B7 ") + "Omni", "Long Boom", std::nullopt,
                        QString("The boom's omni.")}});
    // Makes row 1 current, and row 2 is hovered below, so row 0, whose pixels are counted, is
    // neither.
    host.combo->setCurrentIndex(1);
    host.combo->rebuild_menu();
    host.show();
    host.combo->showPopup();
    host.menu()->setActiveAction(CascadingComboBoxProbe(*host.combo).action_showing("Adaptive Beam"));
    testing::pump_for(std::chrono::milliseconds(30));
    grab_with_popups(host.window, "selector_popup_open");
    QWidget* first = host.row(0);
    const QImage rows = host.menu()->grab().toImage();
    // The lower half of the first row, in the menu's coordinates: a row 40 pixels high gives its
    // rows 20 to 39.
    const QRect desc_area(first->mapTo(host.menu(), QPoint(0, first->height() / 2)),
                          QSize(first->width(), first->height() / 2));
    // Antialiased #777 on the base: neutral greys from #777 up, none darker (the name's black).
    const auto grey = [](QColor c) { return c.red() == c.green() && c.green() == c.blue(); };
    // The range starts just under 0x77 and ends at 0x90, which takes in the text colour and its
    // slightly lighter edges. More than 10 such pixels are required, so a few stray ones do not
    // pass for text.
    EXPECT_GT(count_pixels(
                  rows, [&](QColor c) { return grey(c) && c.red() >= 0x74 && c.red() <= 0x90; }, desc_area),
              10)
        << "the #777 description under the name";
    // Any neutral pixel darker than 0x70 here would mean that the name's text reaches into the
    // description's half or that the description is drawn too dark.
    EXPECT_EQ(count_pixels(
                  rows, [&](QColor c) { return grey(c) && c.red() < 0x70; }, desc_area),
              0);
    // Rows share their menu's width.
    EXPECT_EQ(host.row(0)->width(), host.row(1)->width());
    EXPECT_EQ(host.row(0)->width(), host.row(2)->width());
    host.combo->hidePopup();
}

}  // namespace
}  // namespace tarkel::views
