/*
 * Converts between JavaScriptCore values and JSON trees with one recursive walk in each direction.
 * On the way in, json_from_jsc and json_property pass a value to convert, which settles the scalar
 * kinds first and then descends into arrays and objects with a depth count; a failure at any level
 * gives up the whole conversion. On the way out, jsc_from_json builds a new value that the caller
 * must release, and holds_long_strings measures a tree without converting it. No state is kept
 * between calls.
 */
#include "jsc_json.h"

#include <cmath>
#include <memory>

namespace framework::gtkimpl {

namespace {
constexpr int kMaxDepth = 256;

struct Unref {
  void operator()(JSCValue* v) const { g_object_unref(v); }
};
using ValuePtr = std::unique_ptr<JSCValue, Unref>;

std::string text_of(JSCValue* v) {
  GBytes* bytes = jsc_value_to_string_as_bytes(v);
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string s(data ? data : "", size);
  g_bytes_unref(bytes);
  return s;
}

Json number_of(double d) {
  if (!std::isfinite(d)) return nullptr;
  // Whole numbers stay integers, as a JSON parser would read them back.
  constexpr double kExact = 9007199254740992.0; // 2^53
  // Beyond 2^53 a double no longer holds every whole number, so larger values stay floating point.
  // 3.0 becomes unsigned 3, -3.0 becomes signed -3, and 2.5 and 1e16 remain doubles.
  if (d == std::floor(d) && std::fabs(d) <= kExact) {
    if (d >= 0) return static_cast<std::uint64_t>(d);
    return static_cast<std::int64_t>(d);
  }
  return d;
}

bool skipped(JSCValue* v) { return jsc_value_is_undefined(v) || jsc_value_is_function(v); }

bool convert(JSCValue* v, int depth, Json& out) {
  if (jsc_value_is_string(v)) {
    out = text_of(v);
    return true;
  }
  if (jsc_value_is_number(v)) {
    out = number_of(jsc_value_to_double(v));
    return true;
  }
  if (jsc_value_is_boolean(v)) {
    out = jsc_value_to_boolean(v) != FALSE;
    return true;
  }
  // Functions must be caught here, since they are objects too and would otherwise reach the object
  // branch below.
  if (jsc_value_is_null(v) || skipped(v)) {
    out = nullptr;
    return true;
  }
  // Checked after the scalars, so it limits containers only: 256 nested arrays holding a number
  // pass, a 257th array fails. It also ends the walk for an object that contains itself.
  if (depth >= kMaxDepth) return false;
  if (jsc_value_is_array(v)) {
    ValuePtr len(jsc_value_object_get_property(v, "length"));
    gint32 n = len ? jsc_value_to_int32(len.get()) : 0;
    out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (gint32 i = 0; i < n; ++i) {
      ValuePtr item(jsc_value_object_get_property_at_index(v, static_cast<guint>(i)));
      Json j;
      if (!item || !convert(item.get(), depth + 1, j)) return false;
      if (skipped(item.get())) j = nullptr;
      arr.push_back(std::move(j));
    }
    return true;
  }
  if (jsc_value_is_object(v)) {
    out = Json::object();
    gchar** keys = jsc_value_object_enumerate_properties(v);
    bool ok = true;
    // A skipped property is left out without an error, while a nested failure clears ok and ends
    // the loop, so the key list is still freed below.
    for (gchar** k = keys; ok && k && *k; ++k) {
      ValuePtr item(jsc_value_object_get_property(v, *k));
      if (!item || skipped(item.get())) continue;
      Json j;
      ok = convert(item.get(), depth + 1, j);
      if (ok) out[*k] = std::move(j);
    }
    g_strfreev(keys);
    return ok;
  }
  out = nullptr;
  return true;
}
} // namespace

std::optional<Json> json_from_jsc(JSCValue* value) {
  Json out;
  if (!value || !convert(value, 0, out)) return std::nullopt;
  return out;
}

std::optional<Json> json_property(JSCValue* object, const char* key) {
  if (!jsc_value_object_has_property(object, key)) return std::nullopt;
  ValuePtr v(jsc_value_object_get_property(object, key));
  if (!v || skipped(v.get())) return std::nullopt;
  return json_from_jsc(v.get());
}

namespace {
bool long_strings(const Json& j, std::size_t& total) {
  if (j.is_string()) {
    std::size_t n = j.get_ref<const std::string&>().size();
    // Runs across the whole tree, object keys excluded. Three strings of 3,000 bytes give 3,000,
    // 6,000 and 9,000, so the third one crosses 8,192 and stops the walk.
    total += n;
    return n >= 4096 || total >= 8192;
  }
  if (j.is_object()) {
    for (const auto& [k, v] : j.items())
      if (long_strings(v, total)) return true;
  } else if (j.is_array()) {
    for (const auto& v : j)
      if (long_strings(v, total)) return true;
  }
  return false;
}
} // namespace

bool holds_long_strings(const Json& json) {
  std::size_t total = 0;
  return long_strings(json, total);
}

JSCValue* jsc_from_json(JSCContext* ctx, const Json& j) {
  switch (j.type()) {
  case Json::value_t::string: {
    const auto& s = j.get_ref<const std::string&>();
    // The bytes object borrows the JSON string's buffer and carries its length, so a zero byte
    // inside does not cut the text short.
    GBytes* bytes = g_bytes_new_static(s.data(), s.size());
    JSCValue* v = jsc_value_new_string_from_bytes(ctx, bytes);
    g_bytes_unref(bytes);
    return v;
  }
  case Json::value_t::boolean: return jsc_value_new_boolean(ctx, j.get<bool>());
  case Json::value_t::number_integer: return jsc_value_new_number(ctx, static_cast<double>(j.get<std::int64_t>()));
  case Json::value_t::number_unsigned: return jsc_value_new_number(ctx, static_cast<double>(j.get<std::uint64_t>()));
  case Json::value_t::number_float: {
    double d = j.get<double>();
    return std::isfinite(d) ? jsc_value_new_number(ctx, d) : jsc_value_new_null(ctx);
  }
  case Json::value_t::array: {
    // The array holds the reference that each new item comes with; its free function drops them at
    // the unref, once the JavaScript array has been made.
    GPtrArray* items = g_ptr_array_new_full(static_cast<guint>(j.size()), g_object_unref);
    for (const auto& item : j) g_ptr_array_add(items, jsc_from_json(ctx, item));
    JSCValue* v = jsc_value_new_array_from_garray(ctx, items);
    g_ptr_array_unref(items);
    return v;
  }
  case Json::value_t::object: {
    JSCValue* v = jsc_value_new_object(ctx, nullptr, nullptr);
    for (const auto& [k, item] : j.items()) {
      ValuePtr p(jsc_from_json(ctx, item));
      jsc_value_object_set_property(v, k.c_str(), p.get());
    }
    return v;
  }
  default: return jsc_value_new_null(ctx);
  }
}

} // namespace framework::gtkimpl
