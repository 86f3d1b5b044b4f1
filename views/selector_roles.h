#pragma once
#include <QtCore/qnamespace.h>

// The item-data roles under which a drop-down row carries its keys, its description, its kit, its
// photo, its development flag and its menu group. Track panes, the file widget's kit selector and
// the main window write them; the cascading selector reads them. The levels of a group text are
// joined by kits::GROUP_LEVEL_SEP. Qt::UserRole + 7 is not taken.
namespace tarkel::views {

/// The description shown under a row's name in a popup, already translated ("" when none).
inline constexpr int DescriptionRole = Qt::UserRole + 1;
/// The English label of a track pane's mode row: the key its selection is read and set by.
inline constexpr int SourceKeyRole = Qt::UserRole + 2;
/// The English description of a mode row, kept so a language change can translate it again.
inline constexpr int DescriptionKeyRole = Qt::UserRole + 3;
/// The kit id a mode row belongs to, or none.
inline constexpr int HwIdRole = Qt::UserRole + 4;
/// The row's group when it has no menu group (a kit family, a mode's variant), or none.
inline constexpr int VariantKeyRole = Qt::UserRole + 5;
/// The path of a kit row's product photo; any text, the empty one included, makes the row a kit row.
inline constexpr int KitImagePathRole = Qt::UserRole + 6;
/// True on a row that only the development release channel shows; it carries the "DEV" chip.
inline constexpr int DevOnlyRole = Qt::UserRole + 8;
/// The group under which the cascading popup nests the row, or none.
inline constexpr int MenuGroupRole = Qt::UserRole + 9;

}  // namespace tarkel::views
