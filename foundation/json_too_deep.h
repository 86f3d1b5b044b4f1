#pragma once
#include "foundation/json_value.h"  // JsonSyntaxError, the base

namespace tarkel::foundation {

/// parse_json's refusal of a document nesting lists and records deeper than MAX_JSON_DEPTH ("JSON
/// nested deeper than 512 levels", where): a syntax error of its own kind, so that a reader can
/// name the file in its own words.
class JsonTooDeep : public JsonSyntaxError {
public:
    using JsonSyntaxError::JsonSyntaxError;
};

}  // namespace tarkel::foundation
