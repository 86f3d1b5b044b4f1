#pragma once
#include <string>
#include <string_view>
#include <vector>

// The rules a shipped translation file must meet once lupdate has merged the sources into it:
// every entry still in the sources is finished, not empty, and keeps each placeholder of its
// source text exactly as written ("{basename}", "{pct:.0f}") and adds none. Entries lupdate marks
// vanished or obsolete (texts the sources no longer hold) are left alone.
namespace tarkel::translations {

/// One line per fault of the .ts document `xml`, each "<file>: <context>: '<source>' <fault>",
/// `file` naming the document. Throws tarkel::Error when `xml` is not a readable .ts document.
[[nodiscard]] std::vector<std::string> check_ts(std::string_view xml, std::string_view file);

}  // namespace tarkel::translations
