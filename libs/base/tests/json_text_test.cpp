#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/base/json_text.h"

namespace textsample {

using quorvantis::base::field;

enum class Mode : std::uint8_t { Fast = 0, Fine = 1, Exact = 2 };
constexpr std::array<std::string_view, 3> kModeNames{"fast", "fine", "exact"};
constexpr std::span<const std::string_view> enum_names(Mode) { return kModeNames; }

struct Inner {
  bool on = true;
  std::uint32_t count = 4;
  static constexpr std::string_view type_name = "Inner";
  static constexpr auto fields() {
    return std::tuple{field("on", &Inner::on).or_default([] { return true; }),
                      field("count", &Inner::count).or_default([] { return std::uint32_t{4}; })};
  }
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string name;
  Mode mode = Mode::Fast;
  Inner inner;
  std::vector<double> scales;
  std::map<std::string, std::string> tags;
  std::optional<std::uint8_t> level;
  quorvantis::base::json::Value extra;
  static constexpr std::string_view type_name = "Outer";
  static constexpr auto fields() {
    return std::tuple{field("name", &Outer::name),
                      field("mode", &Outer::mode).or_default(),
                      field("inner", &Outer::inner).or_default(),
                      field("scales", &Outer::scales).or_default(),
                      field("tags", &Outer::tags).or_default(),
                      field("level", &Outer::level).missing_is_none(),
                      field("extra", &Outer::extra).or_default()};
  }
  bool operator==(const Outer&) const = default;
};

}  // namespace textsample

namespace quorvantis::base::json {
namespace {

using textsample::Inner;
using textsample::Mode;
using textsample::Outer;

template <class T>
std::string text_error_of(std::string_view text, std::size_t max_nesting = 127) {
  auto r = read_text_strict<T>(text, max_nesting);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string("<read>") : r.error().message;
}

TEST(JsonText, ReadsRecordsInBothForms) {
  auto r = read_text_strict<Outer>(R"({
    "name": "a\tb \u00e9\ud83d\ude00",
    "mode": {"exact": null},
    "zzz": {"deep": [1, {"x": null}], "zzz": 2},
    "inner": [false],
    "scales": [1, 2.5, -3e2],
    "tags": {"k": "first", "k": "second"},
    "level": null,
    "extra": {"b": [true, null], "a": -7}
  })");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->name, "a\tb \xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(r->mode, Mode::Exact);
  EXPECT_EQ(r->inner, (Inner{false, 4}));
  EXPECT_EQ(r->scales, (std::vector<double>{1.0, 2.5, -300.0}));
  EXPECT_EQ(r->tags, (std::map<std::string, std::string>{{"k", "second"}}));
  EXPECT_FALSE(r->level.has_value());
  EXPECT_EQ(r->extra, Value::parse(R"({"a": -7, "b": [true, null]})"));

  auto p = read_text_strict<Outer>(R"(["n", "fine", {}, [], {}, 3])");
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_EQ(p->mode, Mode::Fine);
  EXPECT_EQ(p->inner, Inner{});
  EXPECT_EQ(p->level, std::optional<std::uint8_t>(3));
  EXPECT_TRUE(p->extra.is_null());

  // The same text read through the tree gives the same record.
  const char* text = R"({"name": "x", "level": 9, "tags": {"b": "1", "a": "2"}, "extra": [1.5, "s"]})";
  EXPECT_EQ(*read_text_strict<Outer>(text), *read_text<Outer>(text));
}

TEST(JsonText, ValuesKeepTheTreeNumberKinds) {
  auto v = read_text_strict<Value>(R"([0, 18446744073709551615, 18446744073709551616, -9223372036854775808, -1.0, 1e-400, "\/"])");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_EQ((*v)[1].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_integer());
  EXPECT_TRUE((*v)[4].is_number_float());
  EXPECT_EQ((*v)[5].get<double>(), 0.0);
  EXPECT_EQ((*v)[6], "/");
}

TEST(JsonText, MessagesCarryTheirPosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // Record rules.
      {R"({"name": "a", "name": "a"})", "duplicate field `name` at line 1 column 20"},
      {"{\"name\": \"a\",\n \"inner\": {\"on\": true,\n   \"on\": false}}", "duplicate field `on` at line 3 column 7"},
      {R"({"mode": "fast"})", "missing field `name` at line 1 column 16"},
      {R"([])", "invalid length 0, expected struct Outer with 7 elements at line 1 column 2"},
      {R"(["n", "fast", {}, [], {}, 1, null, 8])", "trailing characters at line 1 column 36"},
      {R"({"name": "n", "inner": [true, 1, 2]})", "trailing characters at line 1 column 34"},
      {R"(null)", "invalid type: null, expected struct Outer at line 1 column 4"},
      {R"({"name": null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"name": [1]})", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"name": "n", "inner": {"count": -1}})", "invalid value: integer `-1`, expected u32 at line 1 column 35"},
      {R"({"name": "n", "inner": {"count": 1.0}})", "invalid type: floating point `1.0`, expected u32 at line 1 column 36"},
      {R"({"name": "n", "level": 256})", "invalid value: integer `256`, expected u8 at line 1 column 26"},
      {R"({"name": "n", "scales": {}})", "invalid type: map, expected a sequence at line 1 column 25"},
      {R"({"name": "n", "scales": ["1"]})", R"(invalid type: string "1", expected f64 at line 1 column 28)"},
      {R"({"name": "n", "tags": []})", "invalid type: sequence, expected a map at line 1 column 23"},
      // Enumerations.
      {R"({"name": "n", "mode": "Fast"})", "unknown variant `Fast`, expected one of `fast`, `fine`, `exact` at line 1 column 28"},
      {R"({"name": "n", "mode": {"nope": null}})", "unknown variant `nope`, expected one of `fast`, `fine`, `exact` at line 1 column 29"},
      {R"({"name": "n", "mode": {"fine": 1}})", "invalid type: integer `1`, expected unit at line 1 column 32"},
      {R"({"name": "n", "mode": 1})", "expected value at line 1 column 23"},
      {R"({"name": "n", "mode": {}})", "expected value at line 1 column 24"},
      {R"({"name": "n", "mode": {"fine": null, "fast": null}})", "expected value at line 1 column 36"},
      // Document order: the first failure in the text wins, syntax included.
      {R"({"name": 1, "mode": "bad")", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"mode": "bad", "name": 1})", "unknown variant `bad`, expected one of `fast`, `fine`, `exact` at line 1 column 14"},
      {R"({"zzz": [1,], "name": 1})", "trailing comma at line 1 column 12"},
      // Syntax.
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"name": "n"} x)", "trailing characters at line 1 column 15"},
      {R"({"name": "n")", "EOF while parsing an object at line 1 column 12"},
      {R"({"name" "n"})", "expected `:` at line 1 column 9"},
      {R"({"name": "n",})", "trailing comma at line 1 column 14"},
      {R"({"name": "n" "mode": "fast"})", "expected `,` or `}` at line 1 column 14"},
      {R"({name: 1})", "key must be a string at line 1 column 2"},
      {R"({"name": "n", "scales": [1 2]})", "expected `,` or `]` at line 1 column 28"},
      {R"({"name": "n", "scales": [1)", "EOF while parsing a list at line 1 column 26"},
      {R"({"name": "n\x"})", "invalid escape at line 1 column 13"},
      {"{\"name\": \"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"{\"name\": \"\xC3\"}", "invalid unicode code point at line 1 column 11"},
      {R"({"name": "\udc00"})", "lone trailing surrogate in hex escape at line 1 column 16"},
      {R"({"name": "\ud800x"})", "lone leading surrogate in hex escape at line 1 column 16"},
      {R"({"name": "n)", "EOF while parsing a string at line 1 column 11"},
      {R"({"name": "n", "scales": [01]})", "invalid number at line 1 column 27"},
      {R"({"name": "n", "scales": [1.]})", "invalid number at line 1 column 28"},
      {R"({"name": "n", "scales": [1e999]})", "number out of range at line 1 column 30"},
      {R"({"name": nul})", "expected ident at line 1 column 13"},
      {R"({"name": ?})", "expected value at line 1 column 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_error_of<Outer>(c.text), c.message) << c.text;
}

TEST(JsonText, NestingIsBounded) {
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(read_text_strict<Value>(nested(127)).has_value());
  EXPECT_EQ(text_error_of<Value>(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(text_error_of<Value>(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  // Skipped values count too.
  EXPECT_EQ(text_error_of<Inner>(R"({"x": [[[]]]})", 3), "recursion limit exceeded at line 1 column 9");
  EXPECT_TRUE(read_text_strict<Inner>(R"({"x": [[]]})", 3).has_value());
}

}  // namespace
}  // namespace quorvantis::base::json
