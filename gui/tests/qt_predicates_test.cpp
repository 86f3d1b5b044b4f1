/*
 * Checks two helpers: one reads a JSON object out of a text setting and falls back to an empty
 * object, the other tells from a QPointer whether a widget still exists.
 */
#include "gui/qt_predicates.h"

#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>

namespace tarkel::gui {
namespace {

TEST(StoredDoaView, ReadsTheObjectStoredAsText) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    settings.setValue("doa_view_settings/Sound Tracking", R"({"vad": false, "n_speakers": 2})");
    settings.setValue("doa_view_settings/list", "[1, 2]");
    settings.setValue("doa_view_settings/broken", "{vad");
    settings.setValue("doa_view_settings/empty", "");
    settings.setValue("doa_view_settings/number", 3);

    const foundation::Object stored = _stored_doa_view(settings, "doa_view_settings/Sound Tracking");
    // Fatal on a mismatch, since the lines below dereference what find returns.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(*stored.find("vad"), foundation::Value(false));
    EXPECT_EQ(*stored.find("n_speakers"), foundation::Value(2));
    // One key per way to hold no object: absent, a JSON array, malformed JSON, empty text, and a
    // number instead of text.
    for (const char* key : {"doa_view_settings/missing", "doa_view_settings/list", "doa_view_settings/broken",
                            "doa_view_settings/empty", "doa_view_settings/number"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(_stored_doa_view(settings, key).empty());
    }
}

TEST(WidgetAlive, HiddenIsAliveDeletedIsNot) {
    // Qt needs a QApplication before the first QWidget is constructed.
    views::testing::test_application();
    auto* widget = new QWidget;
    const QPointer<QWidget> reference(widget);
    widget->hide();
    EXPECT_TRUE(_widget_alive(reference));
    // Destroying the widget nulls the QPointer, while the raw pointer is left dangling.
    delete widget;
    EXPECT_FALSE(_widget_alive(reference));
}

}  // namespace
}  // namespace tarkel::gui
