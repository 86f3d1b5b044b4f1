/*
 * Reads a .ts document in one forward pass and turns its entries into fault lines. The outer loop
 * in check_ts remembers the current context name, gathers an entry into a Message up to its end
 * tag and hands it to check_message, which appends to the shared fault list. Whether the document
 * was readable is decided after the loop, so an Error discards the faults found until then.
 */
#include "translations/ts_check.h"

#include "foundation/error.h"
#include "foundation/placeholders.h"
#include "foundation/text.h"

#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <set>

namespace tarkel::translations {
namespace {

struct Message {
    std::string context;
    std::string source;
    // Stays empty when the attribute is absent, which check_message treats as finished.
    std::string type;                // the translation's type attribute
    std::vector<std::string> forms;  // the translation, or each numerus form
};

// Call it with the reader on a start element; it leaves the reader on the matching end element.
// Text inside nested elements is included instead of raising an error.
std::string text_of(QXmlStreamReader& xml) {
    return xml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
}

void check_message(const Message& message, std::string_view file, std::vector<std::string>& faults) {
    if (message.type == "vanished" || message.type == "obsolete") return;
    const std::string where =
        std::string(file) + ": " + message.context + ": " + foundation::quoted(message.source) + " ";
    // Also true when there are no forms, so an entry without a translation element counts as
    // empty.
    const bool empty = std::all_of(message.forms.begin(), message.forms.end(), [](const auto& f) { return f.empty(); });
    if (message.type == "unfinished") {
        faults.push_back(where + (empty ? "is new or untranslated" : "is unfinished"));
        return;
    }
    if (empty) {
        faults.push_back(where + "has an empty translation");
        return;
    }
    const auto wanted = foundation::placeholders_of(message.source);
    // Sets make a repeated placeholder count once and put the faults in sorted order.
    const std::set<std::string> source_set(wanted.begin(), wanted.end());
    // Forms are compared one by one: with {basename} missing from the second of two, one fault is
    // reported, and it does not say which form.
    for (const std::string& form : message.forms) {
        const auto found = foundation::placeholders_of(form);
        const std::set<std::string> form_set(found.begin(), found.end());
        for (const auto& placeholder : source_set)
            if (!form_set.contains(placeholder)) faults.push_back(where + "drops placeholder " + placeholder);
        for (const auto& placeholder : form_set)
            if (!source_set.contains(placeholder)) faults.push_back(where + "adds placeholder " + placeholder);
    }
}

}  // namespace

std::vector<std::string> check_ts(std::string_view document, std::string_view file) {
    QXmlStreamReader xml(QByteArray(document.data(), static_cast<qsizetype>(document.size())));
    std::vector<std::string> faults;
    std::string context;
    bool seen_ts = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        if (name == u"TS") {
            seen_ts = true;
        } else if (name == u"context") {
            // Keeps a context without a name from inheriting the previous one's.
            context.clear();
        } else if (name == u"name") {
            context = text_of(xml);
        } else if (name == u"message") {
            Message message;
            message.context = context;
            // atEnd() also turns true on a parse error, so a truncated entry ends the loop.
            while (!xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::EndElement && xml.name() == u"message") break;
                if (token != QXmlStreamReader::StartElement) continue;
                if (xml.name() == u"source") {
                    message.source = text_of(xml);
                } else if (xml.name() == u"translation") {
                    // The attributes belong to the current start element and must be read before
                    // the reader moves on.
                    message.type = xml.attributes().value("type").toString().toStdString();
                    bool numerus = false;
                    std::string plain;
                    while (!xml.atEnd()) {
                        const auto inner = xml.readNext();
                        // Between numerus forms this gathers mere layout whitespace, which is
                        // dropped below once a form has been seen.
                        if (inner == QXmlStreamReader::Characters) plain += xml.text().toString().toStdString();
                        if (inner == QXmlStreamReader::StartElement && xml.name() == u"numerusform") {
                            numerus = true;
                            message.forms.push_back(text_of(xml));
                        }
                        if (inner == QXmlStreamReader::EndElement && xml.name() == u"translation") break;
                    }
                    if (!numerus) message.forms.push_back(plain);
                } else {
                    // Steps over the whole subtree, so nothing nested in it is taken for a source
                    // or translation.
                    xml.skipCurrentElement();
                }
            }
            check_message(message, file, faults);
        }
    }
    if (xml.hasError() || !seen_ts)
        throw Error(std::string(file) + ": not a translation file: " +
                    (xml.hasError() ? xml.errorString().toStdString() : std::string("no TS element")));
    return faults;
}

}  // namespace tarkel::translations
