#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"

namespace sample {

using quorvantis::base::field;

enum class Shade : std::uint8_t { Light, Dark, Mid };
constexpr std::array<std::string_view, 3> kShadeNames{"Light", "Dark", "Mid"};
constexpr std::span<const std::string_view> enum_names(Shade) { return kShadeNames; }

struct Range {
  std::array<std::uint8_t, 2> black{};
  std::array<std::uint8_t, 2> white{};
  static constexpr std::string_view type_name = "Range";
  static constexpr auto fields() { return std::tuple{field("black", &Range::black), field("white", &Range::white)}; }
  bool operator==(const Range&) const = default;
};

struct Options {
  bool on = false;
  float amount = 0;
  Shade shade = Shade::Light;
  std::vector<Range> ranges;
  std::optional<double> extra;
  bool flag = true;
  std::string note;
  static constexpr std::string_view type_name = "Options";
  static constexpr auto fields() {
    return std::tuple{field("on", &Options::on),
                      field("amount", &Options::amount),
                      field("shade", &Options::shade),
                      field("ranges", &Options::ranges),
                      field("extra", &Options::extra).or_default(),
                      field("flag", &Options::flag).or_default([] { return true; }),
                      field("note", &Options::note).not_in_json()};
  }
  bool operator==(const Options&) const = default;
};

struct Grad {
  float angle = 0;
  std::pair<float, std::string> stop;
  static constexpr std::string_view type_name = "Grad";
  static constexpr auto fields() { return std::tuple{field("angle", &Grad::angle), field("stop", &Grad::stop)}; }
  bool operator==(const Grad&) const = default;
};

struct Nothing {
  bool operator==(const Nothing&) const = default;
};

using Paint = std::variant<Nothing, float, Grad>;
constexpr quorvantis::base::VariantInfo<3> variant_info(quorvantis::base::Tag<Paint>) {
  using quorvantis::base::AltKind;
  return {"Paint", {{{"None", AltKind::Unit}, {"Solid", AltKind::Newtype}, {"Gradient", AltKind::Struct}}}};
}

struct Id {
  std::uint64_t value = 0;
  static constexpr bool is_newtype = true;
  static constexpr std::string_view type_name = "Id";
  static constexpr auto fields() { return std::tuple{field("0", &Id::value)}; }
  bool operator==(const Id&) const = default;
};

// A field with no JSON form or printed form of its own, kept out of both.
struct Opaque {
  int handle = 0;
  bool operator==(const Opaque&) const = default;
};
struct Holder {
  int n = 0;
  Opaque cache;
  static constexpr std::string_view type_name = "Holder";
  static constexpr auto fields() {
    return std::tuple{field("n", &Holder::n), field("cache", &Holder::cache).not_in_json().not_printed()};
  }
};

}  // namespace sample

namespace quorvantis::base::json {
namespace {

using sample::Grad;
using sample::Id;
using sample::Options;
using sample::Paint;
using sample::Range;
using sample::Shade;

template <class T>
std::string error_of(std::string_view text, Context ctx = Context::Direct) {
  auto tree = parse(text);
  EXPECT_TRUE(tree.has_value()) << text;
  auto r = read<T>(*tree, ctx);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string("<read>") : r.error().message;
}

TEST(JsonRecord, RoundTripsInBothForms) {
  Options o{true, 0.25f, Shade::Dark, {{{1, 2}, {250, 255}}}, 1.5, false, "kept out"};
  auto text = to_json_text(o);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"on":true,"amount":0.25,"shade":"Dark","ranges":[{"black":[1,2],"white":[250,255]}],"extra":1.5,"flag":false})");
  auto back = read_text<Options>(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  o.note.clear();
  EXPECT_EQ(*back, o);
  auto positional = read_text<Options>(R"([true, 0.25, "Dark", [[[1,2],[250,255]]], 1.5, false])");
  ASSERT_TRUE(positional.has_value()) << positional.error().message;
  EXPECT_EQ(*positional, o);
}

TEST(JsonRecord, DefaultsAndUnknownKeys) {
  auto r = read_text<Options>(R"({"zzz": [1, {"x": null}], "ranges": [], "shade": {"Mid": null}, "amount": 3, "on": false})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->amount, 3.0f);
  EXPECT_EQ(r->shade, Shade::Mid);
  EXPECT_FALSE(r->extra.has_value());
  EXPECT_TRUE(r->flag);
  auto p = read_text<Options>(R"([false, 1, "Light", []])");
  ASSERT_TRUE(p.has_value()) << p.error().message;
  EXPECT_TRUE(p->flag);
}

TEST(JsonRecord, MessagesOfTheReader) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"on": true, "amount": 1, "shade": "Light"})", "missing field `ranges`"},
      {R"({"amount": 1, "shade": "Light", "ranges": []})", "missing field `on`"},
      {R"({"on": 1, "amount": 1, "shade": "Light", "ranges": []})", "invalid type: integer `1`, expected a boolean"},
      {R"({"on": true, "amount": "x", "shade": "Light", "ranges": []})", R"(invalid type: string "x", expected f32)"},
      {R"({"on": true, "amount": 1, "shade": "light", "ranges": []})",
       "unknown variant `light`, expected one of `Light`, `Dark`, `Mid`"},
      {R"({"on": true, "amount": 1, "shade": {"Dark": 1}, "ranges": []})", "invalid type: integer `1`, expected unit"},
      {R"({"on": true, "amount": 1, "shade": {}, "ranges": []})", "invalid value: map, expected map with a single key"},
      {R"({"on": true, "amount": 1, "shade": 2, "ranges": []})", "invalid type: integer `2`, expected string or map"},
      {R"({"on": true, "amount": 1, "shade": "Dark", "ranges": {}})", "invalid type: map, expected a sequence"},
      {R"({"on": true, "amount": 1, "shade": "Dark", "ranges": [{"black": [1], "white": [1, 2]}]})",
       "invalid length 1, expected an array of length 2"},
      {R"({"on": true, "amount": 1, "shade": "Dark", "ranges": [{"black": [1, 256], "white": [1, 2]}]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"on": true, "amount": 1, "shade": "Dark", "ranges": [{"black": [1, 2.0], "white": [1, 2]}]})",
       "invalid type: floating point `2.0`, expected u8"},
      {R"({"on": true, "amount": 1, "shade": "Dark", "ranges": [{"black": [1, -1], "white": [1, 2]}]})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"on": true, "amount": 1, "shade": "Dark", "ranges": [{"black": [1, 2, 3], "white": [1, 2]}]})",
       "invalid length 3, expected fewer elements in array"},
      {R"([true, 1])", "invalid length 2, expected struct Options with 6 elements"},
      {R"([true, 1, "Dark", [], null, true, 7])", "invalid length 7, expected fewer elements in array"},
      {R"("Options")", R"(invalid type: string "Options", expected struct Options)"},
      {R"(null)", "invalid type: unit value, expected struct Options"},
      {R"({"on": true, "amount": 1, "shade": "Dark", "ranges": [], "extra": false})",
       "invalid type: boolean `false`, expected f64"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of<Options>(c.text), c.message) << c.text;
  EXPECT_EQ(error_of<Range>(R"([[1, 2]])"), "invalid length 1, expected struct Range with 2 elements");
}

TEST(JsonRecord, BufferedContextWordsSurplusDifferently) {
  EXPECT_EQ(error_of<Range>(R"([[1, 2], [3, 4], 5])", Context::Buffered), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(error_of<Range>(R"([[1, 2], [3, 4, 5]])", Context::Buffered), "invalid length 3, expected 2 elements in sequence");
  using IntPair = std::pair<int, int>;
  EXPECT_EQ(error_of<IntPair>(R"([1, 2, 3])", Context::Buffered), "invalid length 3, expected 2 elements in sequence");
}

TEST(JsonDataEnum, ThreeKindsOfAlternative) {
  for (const Paint& p : {Paint{sample::Nothing{}}, Paint{0.5f}, Paint{Grad{90.0f, {0.5f, "red"}}}}) {
    auto text = to_json_text(p);
    ASSERT_TRUE(text.has_value());
    auto back = read_text<Paint>(*text);
    ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().message;
    EXPECT_EQ(*back, p);
  }
  EXPECT_EQ(*to_json_text(Paint{Grad{90.0f, {0.5f, "red"}}}), R"({"Gradient":{"angle":90.0,"stop":[0.5,"red"]}})");
  EXPECT_EQ(*to_json_text(Paint{sample::Nothing{}}), R"("None")");
  EXPECT_TRUE(read_text<Paint>(R"({"None": null})").has_value());
  EXPECT_EQ(error_of<Paint>(R"("Solid")"), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(error_of<Paint>(R"("Gradient")"), "invalid type: unit variant, expected struct variant");
  EXPECT_EQ(error_of<Paint>(R"({"Gradient": [1, [0, "a"]]})"), "invalid type: sequence, expected struct variant");
  auto buffered = parse(R"({"Gradient": [1, [0, "a"]]})");
  EXPECT_TRUE(read<Paint>(*buffered, Context::Buffered).has_value());
  EXPECT_EQ(error_of<Paint>(R"({"Gradient": [1]})", Context::Buffered),
            "invalid length 1, expected struct variant Paint::Gradient with 2 elements");
  EXPECT_EQ(error_of<Paint>(R"({"Gradient": {"angle": 1}})"), "missing field `stop`");
  EXPECT_EQ(error_of<Paint>(R"("Other")"), "unknown variant `Other`, expected one of `None`, `Solid`, `Gradient`");
}

TEST(JsonWriter, RefusesNonFiniteNumbersWithTheirPath) {
  Options o;
  o.ranges.resize(1);
  o.amount = std::numeric_limits<float>::infinity();
  auto r = to_json_text(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().path, "amount");
  std::vector<Paint> paints{Paint{1.0f}, Paint{Grad{std::nanf(""), {}}}};
  auto nf = find_non_finite(paints);
  ASSERT_TRUE(nf.has_value());
  EXPECT_EQ(nf->path, "[1].Gradient.angle");
  std::vector<std::pair<float, float>> stops{{0, 1}, {1, -std::numeric_limits<float>::infinity()}};
  EXPECT_EQ(find_non_finite(stops)->path, "[1][1]");
  EXPECT_FALSE(find_non_finite(Options{}).has_value());
}

TEST(JsonWriter, PrettyLayout) {
  Grad g{1.5f, {0.0f, "a"}};
  auto text = to_json_text(std::vector<Grad>{g}, Writer::Style::Pretty);
  EXPECT_EQ(*text,
            "[\n"
            "  {\n"
            "    \"angle\": 1.5,\n"
            "    \"stop\": [\n"
            "      0.0,\n"
            "      \"a\"\n"
            "    ]\n"
            "  }\n"
            "]");
  EXPECT_EQ(*to_json_text(std::vector<int>{}, Writer::Style::Pretty), "[]");
}

TEST(PrintedForm, RecordsEnumsAndNewtypes) {
  Options o{true, 0.5f, Shade::Mid, {}, std::nullopt, true, "n"};
  EXPECT_EQ(debug_text(o),
            R"(Options { on: true, amount: 0.5, shade: Mid, ranges: [], extra: None, flag: true, note: "n" })");
  EXPECT_EQ(debug_text(Id{12}), "Id(12)");
  EXPECT_EQ(debug_text(Paint{Grad{2.0f, {1.0f, "x"}}}), R"(Gradient { angle: 2.0, stop: (1.0, "x") })");
  EXPECT_EQ(debug_text(Paint{0.25f}), "Solid(0.25)");
  EXPECT_EQ(debug_text(std::optional<Shade>(Shade::Dark)), "Some(Dark)");
  EXPECT_EQ(*to_json_text(Id{12}), "12");
  EXPECT_EQ(read_text<Id>("7")->value, 7u);
}

TEST(JsonRecord, FieldsKeptOutNeedNoCodec) {
  sample::Holder h{3, {7}};
  EXPECT_EQ(*to_json_text(h), R"({"n":3})");
  EXPECT_EQ(debug_text(h), "Holder { n: 3 }");
  auto back = read_text<sample::Holder>(R"({"n": 4, "cache": 1})");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->n, 4);
  EXPECT_EQ(back->cache.handle, 0);
}

TEST(JsonRecord, BufferedContentTakesAnEmptyObjectForAUnit) {
  auto v = parse(R"({"Dark": {}})");
  EXPECT_EQ(read<Shade>(*v, Context::Buffered).value(), Shade::Dark);
  EXPECT_EQ(read<Shade>(*v, Context::Direct).error().message, "invalid type: map, expected unit");
  auto none = parse(R"({"None": {}})");
  EXPECT_TRUE(read<Paint>(*none, Context::Buffered).has_value());
  EXPECT_FALSE(read<Paint>(*none, Context::Direct).has_value());
}

TEST(JsonValueTree, KeysSortedAndFloatsWidened) {
  Grad g{0.1f, {2.0f, "b"}};
  auto v = to_value(std::vector<Grad>{g});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)[0]["angle"].get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(v->dump(), R"([{"angle":0.10000000149011612,"stop":[2.0,"b"]}])");
  Options o;
  o.amount = std::numeric_limits<float>::quiet_NaN();
  auto bad = to_value(o);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().path, "amount");
  EXPECT_EQ(to_value(Options{})->begin().key(), "amount");  // byte order, not declaration order
}

TEST(JsonParse, SyntaxErrorsAndDepthLimit) {
  auto bad = parse("{\n  \"a\": [1, 2,, 3]\n}");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().line, 2u);
  std::string deep(10000, '[');
  EXPECT_FALSE(parse(deep + std::string(10000, ']')).has_value());
  EXPECT_TRUE(parse(std::string(50, '[') + std::string(50, ']')).has_value());
  // The limit counts open containers of both kinds and refuses exactly one
  // past it, even when the text would fail later.
  struct Nesting {
    const char* text;
    std::size_t limit;
    bool ok;
  };
  const Nesting nestings[] = {
      {"[[[]]]", 3, true},          {"[[[[]]]]", 3, false},      {R"({"a":[{"b":{}}]})", 4, true},
      {R"({"a":[{"b":{}}]})", 3, false}, {"[1, [2], [3], {}]", 2, true}, {"[[[[", 3, false},
      {"[]", 0, false},             {"7", 0, true},
  };
  for (const Nesting& n : nestings) {
    auto r = parse(n.text, n.limit);
    EXPECT_EQ(r.has_value(), n.ok) << n.text << " limit " << n.limit;
    if (!n.ok && !r) {
      EXPECT_EQ(r.error().message, "recursion limit exceeded") << n.text;
    }
  }
  // A number beyond a double is refused as a value, never thrown.
  for (const char* overflow : {"1e400", "[0,\n -1e400]", R"({"exposure": 1e999})"}) {
    auto r = parse(overflow);
    ASSERT_FALSE(r.has_value()) << overflow;
    EXPECT_NE(r.error().message.find("number overflow"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().message.find("[json.exception"), std::string::npos) << r.error().message;
  }
  EXPECT_EQ(parse("[0,\n -1e400]").error().line, 2u);
  auto dup = parse(R"({"a": 1, "a": 2})");
  ASSERT_TRUE(dup.has_value());
  EXPECT_EQ((*dup)["a"], 2);  // a repeated key keeps its last value
}

// A manifest's long lists of small objects: building the tree stays linear in
// the length of the array (this took tens of seconds when every closing
// brace rescanned its parent).
TEST(JsonParse, LongArrayOfObjects) {
  constexpr int kCount = 100000;
  std::string text = "[";
  for (int i = 0; i < kCount; ++i) {
    if (i) text += ',';
    text += R"({"x":)" + std::to_string(i) + R"(,"name":"t"})";
  }
  text += ']';
  auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->size(), std::size_t{kCount});
  EXPECT_EQ((*v)[kCount - 1]["x"], kCount - 1);
}

TEST(JsonDescribe, FloatsAlwaysShowADecimalPoint) {
  EXPECT_EQ(describe(Value(1e20)), "floating point `100000000000000000000.0`");
  EXPECT_EQ(describe(Value(-0.5)), "floating point `-0.5`");
  EXPECT_EQ(describe(Value(-3)), "integer `-3`");
}

}  // namespace
}  // namespace quorvantis::base::json
