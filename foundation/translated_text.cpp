/*
 * Looks up a source text in Qt's translations and fills its named placeholders, passing through
 * UTF-8 for the filling.
 */
#include "foundation/translated_text.h"

#include "foundation/text.h"

#include <QtCore/QCoreApplication>

#include <vector>

namespace tarkel::foundation {

QString fill(const QString& translated, TextArgs args) {
    if (args.size() == 0) return translated;
    std::vector<Placeholder> values;
    values.reserve(args.size());
    for (const TextArg& arg : args) values.push_back({arg.name, arg.value});
    return QString::fromStdString(fill_placeholders(translated.toStdString(), values));
}

QString html_escaped(std::string_view utf8) { return qt_text(html_escape(utf8)); }

QString translate_text(const char* context, const char* source, TextArgs args) {
    // The lookup comes first because the source text, placeholders included, is its key; a filled
    // text would find no translation.
    return fill(QCoreApplication::translate(context, source), args);
}

}  // namespace tarkel::foundation
