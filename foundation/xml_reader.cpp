#include "foundation/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::foundation {
namespace {

// A namespaced name reaches the handlers as "<uri> <local name>". Expat refuses a namespace URI
// that holds the separator, so the split is never ambiguous.
constexpr XML_Char NAMESPACE_SEPARATOR = ' ';

// expat takes lengths as int; a document may be larger.
constexpr std::size_t PARSE_PIECE = std::size_t{1} << 20;

XmlName split_name(const XML_Char* name) {
    const std::string_view whole(name);
    const std::size_t cut = whole.find(NAMESPACE_SEPARATOR);
    if (cut == std::string_view::npos) return {{}, whole};
    return {whole.substr(0, cut), whole.substr(cut + 1)};
}

std::string position_text(XML_Parser parser) {
    return ": line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser));
}

// The handlers run inside expat's C frames, which an exception must not cross: a failure stops
// the parser and is rethrown once expat has returned.
struct ReadState {
    XML_Parser parser;
    XmlHandler& handler;
    UnreadEntities unread_entities;
    std::exception_ptr failure;
    std::vector<XmlAttribute> attributes;
};

template <class F>
void guarded(void* user_data, F&& handle) {
    auto* state = static_cast<ReadState*>(user_data);
    if (state->failure) return;
    try {
        handle(*state);
    } catch (...) {
        state->failure = std::current_exception();
        XML_StopParser(state->parser, XML_FALSE);
    }
}

void on_start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
    guarded(user_data, [&](ReadState& state) {
        state.attributes.clear();
        for (const XML_Char** pair = attributes; *pair; pair += 2)
            state.attributes.push_back({split_name(pair[0]), pair[1]});
        state.handler.start_element(split_name(name), state.attributes);
    });
}

void on_end(void* user_data, const XML_Char* /*name*/) {
    guarded(user_data, [](ReadState& state) { state.handler.end_element(); });
}

void on_text(void* user_data, const XML_Char* data, int length) {
    guarded(user_data,
            [&](ReadState& state) { state.handler.text(std::string_view(data, static_cast<std::size_t>(length))); });
}

// Expat reports here a reference to an entity that may be declared in an external DTD it never
// read. Unread, it is undefined as far as this document goes.
void on_skipped_entity(void* user_data, const XML_Char* /*name*/, int /*is_parameter_entity*/) {
    guarded(user_data, [](ReadState& state) {
        if (state.unread_entities == UnreadEntities::refuse)
            throw XmlError(XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY) + position_text(state.parser));
    });
}

// Asked for the external DTD subset or an external parameter entity (no context), the reader
// reads nothing and goes on; asked for an external general entity, it refuses (expat then fails
// with "error in processing external entity reference") or lets the reference stand for nothing.
int on_external_entity(XML_Parser parser, const XML_Char* context, const XML_Char* /*base*/,
                       const XML_Char* /*system_id*/, const XML_Char* /*public_id*/) {
    if (!context) return XML_STATUS_OK;
    const auto* state = static_cast<const ReadState*>(XML_GetUserData(parser));
    return state->unread_entities == UnreadEntities::refuse ? XML_STATUS_ERROR : XML_STATUS_OK;
}

}  // namespace

void read_xml(std::string_view bytes, XmlHandler& handler, const XmlOptions& options) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(options.encoding, NAMESPACE_SEPARATOR), &XML_ParserFree);
    if (!parser) throw std::bad_alloc();
    ReadState state{parser.get(), handler, options.unread_entities, {}, {}};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &on_start, &on_end);
    XML_SetCharacterDataHandler(parser.get(), &on_text);
    XML_SetSkippedEntityHandler(parser.get(), &on_skipped_entity);
    XML_SetExternalEntityRefHandler(parser.get(), &on_external_entity);
    std::size_t offset = 0;
    do {
        const std::size_t piece = std::min(PARSE_PIECE, bytes.size() - offset);
        const bool last = offset + piece == bytes.size();
        const XML_Status status = XML_Parse(parser.get(), bytes.data() + offset, static_cast<int>(piece), last);
        if (state.failure) std::rethrow_exception(state.failure);
        if (status != XML_STATUS_OK)
            throw XmlError(XML_ErrorString(XML_GetErrorCode(parser.get())) + position_text(parser.get()));
        offset += piece;
    } while (offset < bytes.size());
}

}  // namespace tarkel::foundation
