// The record kit's field and variant forms, its reading rules, shared
// blocks and records that share fields.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"
#include "quorvantis/base/json_text.h"
#include "quorvantis/base/shared_block.h"

namespace forms {

namespace base = quorvantis::base;
using base::AltKind;
using base::field;
using base::Tag;
using base::json::NullWord;
using base::json::ReadRules;

enum class Mode : std::uint8_t { On, Off };
constexpr std::array<std::string_view, 2> kModeNames{"On", "Off"};
constexpr std::span<const std::string_view> enum_names(Mode) { return kModeNames; }

// Names a null "null" for itself and what it holds.
struct Strict {
  bool flag = false;
  Mode mode = Mode::On;
  static constexpr std::string_view type_name = "Strict";
  static constexpr ReadRules read_rules{NullWord::Null};
  static constexpr auto fields() { return std::tuple{field("flag", &Strict::flag), field("mode", &Strict::mode)}; }
  bool operator==(const Strict&) const = default;
};

// An enumeration that reads as buffered content wherever it stands.
enum class Loose : std::uint8_t { A, B };
constexpr std::array<std::string_view, 2> kLooseNames{"A", "B"};
constexpr std::span<const std::string_view> enum_names(Loose) { return kLooseNames; }
constexpr ReadRules read_rules(Tag<Loose>) { return {.buffered = true}; }

struct Plain {
  bool flag = false;
  Strict strict;
  Loose loose = Loose::A;
  static constexpr std::string_view type_name = "Plain";
  static constexpr auto fields() {
    return std::tuple{field("flag", &Plain::flag), field("strict", &Plain::strict).or_default(),
                      field("loose", &Plain::loose).or_default()};
  }
  bool operator==(const Plain&) const = default;
};

// Named by the form it is read in, and everything inside it too.
struct Stored {
  bool flag = false;
  Plain plain;
  static constexpr std::string_view type_name = "Stored";
  static constexpr ReadRules read_rules{NullWord::ByForm};
  static constexpr auto fields() { return std::tuple{field("flag", &Stored::flag), field("plain", &Stored::plain).or_default()}; }
  bool operator==(const Stored&) const = default;
};

struct Circle {
  double r = 0;
  static constexpr std::string_view type_name = "Circle";
  static constexpr auto fields() { return std::tuple{field("r", &Circle::r)}; }
  bool operator==(const Circle&) const = default;
};
struct Box {
  double w = 0;
  double h = 1;
  static constexpr std::string_view type_name = "Box";
  static constexpr auto fields() { return std::tuple{field("w", &Box::w), field("h", &Box::h).or_default([] { return 1.0; })}; }
  bool operator==(const Box&) const = default;
};
struct Dot {
  bool operator==(const Dot&) const = default;
};

// {"shape": "circle", "r": 2}; the tag may be the index only in buffered content.
using Figure = std::variant<Circle, Box, Dot>;
constexpr base::VariantInfo<3> variant_info(Tag<Figure>) {
  return {"Figure",
          {{{"Circle", AltKind::Struct, "circle"}, {"Box", AltKind::Struct, "box"}, {"Dot", AltKind::Unit, "dot"}}},
          "shape",
          base::TagIndex::InBufferedContent};
}

// A value named under "kind" beside it, and two fields written only when set.
struct Entry {
  std::string name;
  std::variant<bool, std::string> value;
  std::optional<std::uint32_t> sheet;
  std::vector<int> marks;
  static constexpr std::string_view type_name = "Entry";
  static constexpr auto fields() {
    return std::tuple{field("name", &Entry::name), field("value", &Entry::value).tagged_by("kind"),
                      field("sheet", &Entry::sheet).omitted_if_default(),
                      field("marks", &Entry::marks).omitted_when(+[](const std::vector<int>& m) { return m.empty(); })};
  }
  bool operator==(const Entry&) const = default;
};

// Written and read as a tuple.
struct Triple {
  std::uint16_t id = 0;
  std::string name;
  float weight = 0;
  static constexpr bool is_positional = true;
  static constexpr std::string_view type_name = "Triple";
  static constexpr auto fields() {
    return std::tuple{field("id", &Triple::id), field("name", &Triple::name), field("weight", &Triple::weight)};
  }
  bool operator==(const Triple&) const = default;
};

// A gain written only while it is set and not negative.
struct Sparse {
  std::optional<float> gain;
  static constexpr std::string_view type_name = "Sparse";
  static constexpr auto fields() {
    return std::tuple{
        field("gain", &Sparse::gain).omitted_when(+[](const std::optional<float>& g) { return !g || *g < 0; })};
  }
};

}  // namespace forms

template <>
struct quorvantis::base::VariantDescription<std::variant<bool, std::string>> {
  static constexpr VariantInfo<2> info{"Value", {{{"Flag", AltKind::Newtype, "flag"}, {"Text", AltKind::Newtype, "text"}}}};
};

namespace quorvantis::base::json {
namespace {

using forms::Entry;
using forms::Figure;
using forms::Plain;
using forms::Stored;
using forms::Strict;
using forms::Triple;

struct Case {
  const char* text;
  const char* message;  // or "<read>"
  Context ctx = Context::Direct;
};

template <class T>
void expect_messages(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    auto tree = parse(c.text);
    ASSERT_TRUE(tree.has_value()) << c.text;
    auto r = read<T>(*tree, c.ctx);
    EXPECT_EQ(r ? std::string("<read>") : r.error().message, c.message)
        << c.text << (c.ctx.buffered() ? " (buffered)" : "");
  }
}

template <class T>
void expect_round_trip(const T& v, const char* text) {
  auto written = to_json_text(v);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, text);
  auto back = read_text<T>(*written);
  ASSERT_TRUE(back.has_value()) << *written << ": " << back.error().message;
  EXPECT_EQ(*back, v) << *written;
}

constexpr Context B = Context::Buffered;

TEST(ReadRules, NameANullByTheOutermostTypeThatAsks) {
  expect_messages<Plain>({
      {"null", "invalid type: unit value, expected struct Plain"},
      {R"({"flag": null})", "invalid type: unit value, expected a boolean"},
      // Strict names a null "null" for its own fields and enumerations.
      {R"({"flag": true, "strict": null})", "invalid type: null, expected struct Strict"},
      {R"({"flag": true, "strict": {"flag": null}})", "invalid type: null, expected a boolean"},
      {R"({"flag": true, "strict": {"flag": true, "mode": null}})", "invalid type: null, expected string or map"},
      // Loose takes {"B": {}} even outside buffered content.
      {R"({"flag": true, "loose": {"B": {}}})", "<read>"},
      {R"({"flag": true, "strict": {"flag": true, "mode": {"Off": {}}}})", "invalid type: map, expected unit"},
  });
  expect_messages<Strict>({{"null", "invalid type: null, expected struct Strict"}});
}

TEST(ReadRules, ByFormLastsThroughTheTypesThatAskForIt) {
  expect_messages<Stored>({
      {"null", "invalid type: null, expected struct Stored"},
      {"null", "invalid type: unit value, expected struct Stored", B},
      {R"({"flag": null})", "invalid type: null, expected a boolean"},
      {R"({"flag": null})", "invalid type: unit value, expected a boolean", B},
      // What a stored record holds keeps the record's word, over its own rules.
      {R"({"flag": true, "plain": {"flag": null}})", "invalid type: null, expected a boolean"},
      {R"({"flag": true, "plain": {"flag": true, "strict": {"flag": null}}})",
       "invalid type: unit value, expected a boolean", B},
  });
  // The reading context of a caller overrides nothing it does not name.
  auto v = parse(R"({"flag": null})");
  EXPECT_EQ(read<Plain>(*v, {Context::Form::Direct, NullWord::Null}).error().message,
            "invalid type: null, expected a boolean");
}

TEST(TaggedVariant, ReadsObjectsAndArraysTaggedByAKey) {
  expect_messages<Figure>({
      {R"({"shape": "circle", "r": 2})", "<read>"},
      {R"({"r": 2, "shape": "box", "w": 3})", "<read>"},
      {R"(["box", 3])", "<read>"},
      {R"({"shape": "dot", "r": 2})", "<read>"},
      {R"(["dot"])", "<read>"},
      {R"({"shape": 1, "w": 3})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"shape": 1, "w": 3})", "<read>", B},
      {R"({"shape": 3})", "invalid value: integer `3`, expected variant index 0 <= i < 3", B},
      {R"({"shape": null})", "invalid type: unit value, expected variant identifier"},
      {R"({"shape": "Circle"})", "unknown variant `Circle`, expected one of `circle`, `box`, `dot`"},
      {R"({"r": 2})", "missing field `shape`"},
      {"[]", "missing field `shape`"},
      {R"("circle")", R"(invalid type: string "circle", expected internally tagged enum Figure)"},
      {R"({"shape": "circle"})", "missing field `r`"},
      {R"(["circle"])", "invalid length 0, expected struct variant Figure::Circle with 1 element"},
      {R"(["circle", 1, 2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["dot", 1])", "invalid length 1, expected 0 elements in sequence"},
  });
  auto box = read_text<Figure>(R"(["box", 3])");
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(std::get<forms::Box>(*box), (forms::Box{3, 1}));
}

TEST(TaggedVariant, WritesTheTagFirstAndPrintsItsOwnNames) {
  expect_round_trip(Figure{forms::Circle{2.5}}, R"({"shape":"circle","r":2.5})");
  expect_round_trip(Figure{forms::Dot{}}, R"({"shape":"dot"})");
  EXPECT_EQ(debug_text(Figure{forms::Box{1, 2}}), "Box { w: 1.0, h: 2.0 }");
}

TEST(FieldForms, TaggedBesideOmittedAndPositional) {
  expect_round_trip(Entry{"a", std::string("x"), std::nullopt, {}}, R"({"name":"a","kind":"text","value":"x"})");
  expect_round_trip(Entry{"b", true, 7u, {1, 2}}, R"({"name":"b","kind":"flag","value":true,"sheet":7,"marks":[1,2]})");
  EXPECT_EQ(to_value(Entry{"a", false, std::nullopt, {}})->dump(), R"({"kind":"flag","name":"a","value":false})");
  EXPECT_EQ(debug_text(Entry{"a", std::string("x"), std::nullopt, {}}),
            R"(Entry { name: "a", value: Text("x"), sheet: None, marks: [] })");
  expect_messages<Entry>({
      {R"({"name": "a", "kind": {"text": {}}, "value": "x"})", "<read>"},
      {R"({"name": "a", "value": "x"})", "missing field `kind`"},
      {R"({"name": "a"})", "missing field `kind`"},
      {R"({"name": "a", "kind": "text"})", "missing field `value`"},
      {R"({"name": "a", "kind": "number", "value": 1})", "unknown variant `number`, expected `flag` or `text`"},
      {R"({"name": "a", "kind": "flag", "value": "x"})", R"(invalid type: string "x", expected a boolean)"},
      {R"(["a", "flag", true])", "invalid type: sequence, expected struct Entry"},
  });
  expect_round_trip(std::vector<Triple>{{1, "n", 0.5f}}, R"([[1,"n",0.5]])");
  expect_messages<Triple>({
      {R"({"id": 1, "name": "n", "weight": 0})", "invalid type: map, expected a tuple of size 3"},
      {R"([1, "n"])", "invalid length 2, expected a tuple of size 3"},
      {R"([1, "n", 0, 4])", "invalid length 4, expected fewer elements in array"},
  });
}

TEST(FieldForms, OmittedFieldsAreNotWalkedForFiniteness) {
  using forms::Sparse;
  EXPECT_FALSE(find_non_finite(Sparse{-std::numeric_limits<float>::infinity()}).has_value());
  EXPECT_EQ(find_non_finite(Sparse{std::numeric_limits<float>::infinity()})->path, "gain");
}

TEST(TextReader, ReadsRecordsThroughTheSameWalk) {
  auto triple = read_text_strict<Triple>(R"([2, "t", 1])");
  ASSERT_TRUE(triple.has_value()) << triple.error().message;
  EXPECT_EQ(*triple, (Triple{2, "t", 1.0f}));
  EXPECT_EQ(read_text_strict<Triple>(R"({"id": 2})").error().message,
            "invalid type: map, expected a tuple of size 3 at line 1 column 1");
  EXPECT_EQ(read_text_strict<Plain>(R"({"flag": true, "strict": {"mode": "On", "mode": "Off"}})").error().message,
            "duplicate field `mode` at line 1 column 46");
}

TEST(SharedBlock, ComparesByContent) {
  using Bytes = SharedBlock<std::vector<std::uint8_t>>;
  Bytes a = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  Bytes b = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  Bytes c = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 3});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, Bytes{});
  EXPECT_EQ(Bytes{}, nullptr);
  Bytes copy = a;
  EXPECT_EQ(copy.get(), a.get());  // copies share the block
  EXPECT_EQ(a.use_count(), 2);
  const std::shared_ptr<const std::vector<std::uint8_t>>& handed = a;
  EXPECT_EQ(handed.get(), a.get());
  // In records: an optional block in JSON and in the printed form.
  EXPECT_EQ(*to_json_text(a), "[1,2]");
  EXPECT_EQ(*to_json_text(Bytes{}), "null");
  EXPECT_EQ(debug_text(a), "Some([1, 2])");
  EXPECT_EQ(*read_text<Bytes>("[1,2]"), a);
}

struct ModelSide {
  std::uint64_t id = 0;
  std::shared_ptr<int> handle;
  std::vector<int> data;
  static constexpr auto fields() {
    return std::tuple{field("id", &ModelSide::id), field("handle", &ModelSide::handle), field("data", &ModelSide::data)};
  }
};
struct StoredSide {
  std::shared_ptr<int> handle;
  std::string data;  // stored in another form
  std::vector<int> extra;
  static constexpr auto fields() {
    return std::tuple{field("handle", &StoredSide::handle), field("data", &StoredSide::data),
                      field("extra", &StoredSide::extra)};
  }
};

TEST(SharedFields, CopyOrMoveWhatBothSidesDescribeAlike) {
  using std::string_view_literals::operator""sv;
  static_assert(fields_correspond<ModelSide, StoredSide>(std::array{"id"sv, "data"sv, "extra"sv}));
  static_assert(!fields_correspond<ModelSide, StoredSide>(std::array{"id"sv, "data"sv}));
  static_assert(!fields_correspond<ModelSide, StoredSide>(std::array{"id"sv, "extra"sv}));
  ModelSide model{7, std::make_shared<int>(5), {1, 2}};
  StoredSide stored;
  assign_shared_fields(stored, model);  // copied: the model keeps its handle
  EXPECT_EQ(stored.handle, model.handle);
  EXPECT_TRUE(stored.data.empty());
  ModelSide back;
  assign_shared_fields(back, std::move(stored));
  EXPECT_EQ(back.handle, model.handle);
  EXPECT_EQ(stored.handle, nullptr);  // moved
  EXPECT_EQ(back.id, 0u);
  EXPECT_TRUE(back.data.empty());
}

}  // namespace
}  // namespace quorvantis::base::json
