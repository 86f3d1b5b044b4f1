#pragma once
#include "foundation/error.h"  // XmlError's base

#include <span>
#include <string_view>

// The one XML reader of the program, for documents that come from outside (an update feed, a
// WAV file's iXML chunk). It runs expat with namespace processing and hands each element, its
// attributes and its character data to a handler:
//
//     struct Titles final : foundation::XmlHandler {
//         void start_element(const XmlName& name, std::span<const XmlAttribute>) override { ... }
//     } titles;
//     foundation::read_xml(bytes, titles, {});   // throws XmlError for a refused document
//
// Nothing outside the document is ever fetched: an external DTD or parameter entity is passed
// over, and expat's limits on entity amplification stay on, so a small document cannot expand
// into gigabytes. Stateless; any thread may read its own document.
namespace tarkel::foundation {

/// A document the reader refused: expat's reason and the place where reading stopped, as in
/// "no element found: line 1, column 0" (lines from 1, columns from 0).
class XmlError : public Error {
public:
    using Error::Error;
};

/// An element or attribute name after namespace processing: the namespace URI, empty for a name
/// in no namespace, and the local name. Both in UTF-8; valid only during the handler call.
struct XmlName {
    std::string_view uri;
    std::string_view local;
};

/// One attribute of a start tag, its value normalised and its references resolved by the parser.
struct XmlAttribute {
    XmlName name;
    std::string_view value;
};

/// Receives a document's events in document order. An exception thrown by a handler stops the
/// reading and reaches the caller of read_xml() unchanged.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start_element(const XmlName& /*name*/, std::span<const XmlAttribute> /*attributes*/) {}
    virtual void end_element() {}
    /// A piece of character data of the innermost open element; one text may come in several pieces.
    virtual void text(std::string_view /*data*/) {}
};

/// What to do with an entity reference whose value is not in the document: an external entity,
/// or one that may be declared in an external DTD that is never read.
enum class UnreadEntities {
    refuse,  ///< the document is refused ("error in processing external entity reference", "undefined entity")
    skip,    ///< the reference stands for nothing and reading goes on
};

struct XmlOptions {
    /// The encoding the bytes are read in; null to follow the document (a byte-order mark or the
    /// encoding declaration, else UTF-8), "UTF-8" to read UTF-8 whatever the document declares.
    const char* encoding = nullptr;
    UnreadEntities unread_entities = UnreadEntities::refuse;
};

/// Reads the whole document `bytes` into `handler`. Throws XmlError when the document is not
/// well-formed, uses an undeclared namespace prefix, expands its entities out of proportion, is in
/// an encoding the parser does not know, or (UnreadEntities::refuse) refers to an entity it does
/// not define. Events already delivered before such a fault stay delivered.
void read_xml(std::string_view bytes, XmlHandler& handler, const XmlOptions& options);

}  // namespace tarkel::foundation
