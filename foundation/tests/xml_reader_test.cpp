/*
 * Checks read_xml by the events it sends to a handler. Transcript turns the events into lines of
 * text, so a whole document can be compared with a short list. The tests cover namespaces,
 * encodings, entities that are not read, and exceptions thrown by a handler.
 */
#include "foundation/xml_reader.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

// Writes each event as one line: "<uri|local a=uri|local:value ...", ">", and the text between
// tags as one line, however many pieces it came in.
class Transcript final : public XmlHandler {
public:
    std::vector<std::string> lines;
    void start_element(const XmlName& name, std::span<const XmlAttribute> attributes) override {
        std::string line = "<" + std::string(name.uri) + "|" + std::string(name.local);
        for (const XmlAttribute& a : attributes)
            line += " " + std::string(a.name.uri) + "|" + std::string(a.name.local) + ":" + std::string(a.value);
        lines.push_back(line);
        in_text_ = false;
    }
    void end_element() override {
        lines.emplace_back(">");
        in_text_ = false;
    }
    void text(std::string_view data) override {
        // A new line starts only for the first piece after a tag. The parser may split text at
        // references, so "t&#33;" can arrive in pieces and still gives the one line "t!".
        if (!in_text_) lines.emplace_back();
        lines.back() += data;
        in_text_ = true;
    }

private:
    bool in_text_ = false;
};

std::vector<std::string> transcript(std::string_view document, const XmlOptions& options = {}) {
    Transcript events;
    read_xml(document, events, options);
    return events.lines;
}

std::string message_of_xml(std::string_view document, const XmlOptions& options) {
    return testing::message_of<XmlError>([&] { (void)transcript(document, options); });
}

TEST(XmlReader, SplitsNamespacedNamesAndDeliversEventsInOrder) {
    using V = std::vector<std::string>;
    // The default namespace applies to elements but not to attributes, so the plain k has an empty
    // URI. The xmlns declarations themselves are not reported as attributes.
    EXPECT_EQ(transcript("<r xmlns='urn:a' xmlns:b='urn:b' b:k='1' k='&lt;2'><b:c>t&#33;</b:c></r>"),
              (V{"<urn:a|r urn:b|k:1 |k:<2", "<urn:b|c", "t!", ">", ">"}));
}

TEST(XmlReader, ReadsTheDeclaredEncodingUnlessTold) {
    const std::string latin = "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xe9</r>";
    EXPECT_EQ(transcript(latin)[1], "caf\u00e9");
    // The option overrides the declaration. Read as UTF-8, E9 opens a three-byte sequence that the
    // following < cannot continue.
    EXPECT_EQ(message_of_xml(latin, {.encoding = "UTF-8"}).substr(0, 21), "not well-formed (inva");
}

TEST(XmlReader, RefusesOrSkipsEntitiesItCannotRead) {
    const testing::TempDir dir;
    // The file really exists, so the errors below do not come from a missing file.
    const std::string url = "file://" + dir.write("secret.txt", "Secret").string();
    const std::string external = "<!DOCTYPE r [<!ENTITY e SYSTEM '" + url + "'>]><r>a&e;b</r>";
    // The entity is declared nowhere in the document itself, and the external subset that might
    // declare it is not read.
    const std::string undefined = "<!DOCTYPE r SYSTEM '" + url + "'><r>a&e;b</r>";
    EXPECT_EQ(message_of_xml(external, {}).substr(0, 55), "error in processing external entity reference: line 1, ");
    EXPECT_EQ(message_of_xml(undefined, {}).substr(0, 24), "undefined entity: line 1");
    const XmlOptions skip{.unread_entities = UnreadEntities::skip};
    // The reference vanishes and the text on both sides joins up; nothing of the file's content
    // appears.
    EXPECT_EQ(transcript(external, skip), (std::vector<std::string>{"<|r", "ab", ">"}));
    EXPECT_EQ(transcript(undefined, skip), (std::vector<std::string>{"<|r", "ab", ">"}));
}

TEST(XmlReader, PassesAHandlersErrorThrough) {
    struct Failing final : XmlHandler {
        // The exception has to come out of read_xml with its own type and message, not turned into
        // an XmlError.
        void text(std::string_view) override { throw std::length_error("too long"); }
    } failing;
    EXPECT_EQ(testing::message_of<std::length_error>([&] { read_xml("<r>x</r>", failing, {}); }), "too long");
}

}  // namespace
}  // namespace tarkel::foundation
