#pragma once
// Values of script messages as JSON, without passing through JSON text: the page posts the
// call as a structured-clone value and gets its answer back as one, so a large argument or
// answer is converted once on each side and never serialised to text in between.
#include "framework/json.h"

#include <jsc/jsc.h>

#include <optional>

namespace framework::gtkimpl {

// JSON's view of a page value (what JSON.stringify would keep): undefined and functions are
// left out of objects and become null in arrays; a non-finite number is null. Nothing when
// the value nests deeper than a message may.
std::optional<Json> json_from_jsc(JSCValue* value);

// The property `key` of an object value, as JSON (nothing when absent or too deep).
std::optional<Json> json_property(JSCValue* object, const char* key);

// Whether a reply holds long strings (one of 4,096 bytes or more, or 8,192 in all): such a
// reply goes to the page as a value, any other as JSON text, which is cheaper for small
// values.
bool holds_long_strings(const Json& json);

// A new value of `ctx` holding `json`; strings are copied once, straight from the JSON.
JSCValue* jsc_from_json(JSCContext* ctx, const Json& json);

} // namespace framework::gtkimpl
