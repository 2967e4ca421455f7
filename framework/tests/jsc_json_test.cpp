// Page values and the JSON the commands see, converted without JSON text: each case is a
// page value, what JSON.stringify would make of it, and the way back.
#include "gtk/jsc_json.h"

#include <gtest/gtest.h>

namespace {
using framework::Json;
using namespace framework::gtkimpl;

// Owns one script context. Values returned by eval belong to the caller, which must unref each of
// them.
struct Context {
  JSCContext* ctx = jsc_context_new();
  ~Context() { g_object_unref(ctx); }
  JSCValue* eval(const std::string& js) { return jsc_context_evaluate(ctx, js.c_str(), -1); }
  // JSON text of a value as the page's own JSON.stringify writes it.
  std::string stringify(JSCValue* v) {
    // The value is handed to the script through the global __v, so that the page's own
    // JSON.stringify sees the very same value.
    jsc_context_set_value(ctx, "__v", v);
    JSCValue* t = eval("JSON.stringify(__v)");
    // The C string is freed on leaving the function, after the returned std::string has copied it.
    g_autofree char* s = jsc_value_to_string(t);
    g_object_unref(t);
    return s;
  }
};

struct Case {
  const char* name;
  const char* page_value;
};

class FromPage : public testing::TestWithParam<Case> {};

// The reference result is the page's own JSON text parsed again, so rules such as NaN becoming
// null need no expected values in the table.
TEST_P(FromPage, MatchesWhatJsonTextWouldCarry) {
  Context c;
  // The parentheses make "{a: 1}" read as an object literal; at the start of a script it would be
  // a block.
  JSCValue* v = c.eval(std::string("(") + GetParam().page_value + ")");
  auto j = json_from_jsc(v);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(*j, Json::parse(c.stringify(v)));
  g_object_unref(v);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FromPage,
    testing::Values(Case{"string", R"("héllo ✓ \u0000 end")"}, Case{"whole_number", "42"},
                    Case{"negative", "-7"}, Case{"fraction", "2.5"}, Case{"large_whole", "9007199254740992"},
                    Case{"boolean", "true"}, Case{"null", "null"}, Case{"not_a_number_is_null", "[NaN, Infinity]"},
                    Case{"undefined_in_object_left_out", "{a: 1, b: undefined, f() {}}"},
                    Case{"undefined_in_array_is_null", "[1, undefined, () => 1]"},
                    Case{"nested", R"({call: {args: [1, "two", {three: [null]}]}, "key with space": ""})"},
                    Case{"channel_reference", R"({onEvent: "__CHANNEL__:17"})"}, Case{"empty_object", "{}"},
                    Case{"empty_array", "[]"}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Comparing dumped text checks the order too: sorted keys would give a, m, z.
TEST(FromPage, KeyOrderIsThePagesOrder) {
  Context c;
  JSCValue* v = c.eval("({z: 1, a: 2, m: 3})");
  auto j = json_from_jsc(v);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->dump(), R"({"z":1,"a":2,"m":3})");
  g_object_unref(v);
}

// The page builds the 5000 levels in a loop, without recursion, so only the conversion meets the
// depth. It must return nothing instead of running down the stack.
TEST(FromPage, AValueNestedTooDeeplyIsRefused) {
  Context c;
  JSCValue* v = c.eval("(() => { let x = 1; for (let i = 0; i < 5000; i++) x = [x]; return x; })()");
  EXPECT_FALSE(json_from_jsc(v).has_value());
  g_object_unref(v);
}

TEST(FromPage, AMegabyteStringArrivesWhole) {
  Context c;
  // "ж" takes two bytes in UTF-8, so 2^19 of them make 2^20 bytes, and "end" adds three.
  JSCValue* v = c.eval("({name: 'ж'.repeat(1 << 19) + 'end'})");
  auto j = json_property(v, "name");
  ASSERT_TRUE(j.has_value());
  const auto& s = j->get_ref<const std::string&>();
  EXPECT_EQ(s.size(), (1u << 20) + 3);
  EXPECT_EQ(s.substr(s.size() - 3), "end");
  // A property that does not exist gives no value, which differs from one that holds null.
  EXPECT_FALSE(json_property(v, "missing").has_value());
  g_object_unref(v);
}

TEST(ToPage, ReplyReadsBackAsTheSameJson) {
  Context c;
  // The explicit length 3 keeps the NUL inside the string; a plain literal would stop at "a".
  Json reply = {{"ok", {{"text", std::string("a\0b", 3) + "ж"}, {"n", 3}, {"neg", -2}, {"f", 0.5},
                        {"list", {true, nullptr, "x"}}, {"empty", Json::object()}}}};
  JSCValue* v = jsc_from_json(c.ctx, reply);
  EXPECT_EQ(Json::parse(c.stringify(v)), reply);
  g_object_unref(v);
}

} // namespace

namespace {
struct SizeCase {
  const char* name;
  framework::Json reply;
  bool as_value;
};
class ReplyForm : public testing::TestWithParam<SizeCase> {};

// Decides whether a reply should travel as a page value instead of text.
TEST_P(ReplyForm, OnlyLongStringsGoAsAValue) {
  EXPECT_EQ(holds_long_strings(GetParam().reply), GetParam().as_value);
}

// The limit is 4096 bytes of string: 4095 stays below it. Strings count together, so three of 3000
// pass it, and nesting does not hide them. Numbers do not count, however many there are.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReplyForm,
    testing::Values(SizeCase{"small_text", {{"ok", "hello"}}, false},
                    SizeCase{"error", {{"err", "IPC message refused"}}, false},
                    SizeCase{"one_long_string", {{"ok", std::string(4096, 'x')}}, true},
                    SizeCase{"just_below", {{"ok", std::string(4095, 'x')}}, false},
                    SizeCase{"many_short_strings_in_all", {{"ok", Json(std::vector<std::string>(3, std::string(3000, 'y')))}}, true},
                    SizeCase{"many_numbers", {{"ok", Json(std::vector<int>(100000, 7))}}, false},
                    SizeCase{"nested_long", {{"ok", {{"a", {{"b", std::string(5000, 'z')}}}}}}, true}),
    [](const testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });
} // namespace
