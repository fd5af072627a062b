#include "quorvantis/platform/monitor_profile.h"

#include <gtest/gtest.h>

#include "support.h"

namespace quorvantis::platform::monitor_profile {
namespace {

using display_color::Display;

// Base64 of a fake profile: `size` bytes with "acsp" at 36 unless told.
std::string profile_b64(std::size_t size, bool signature = true, bool padded = true) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  if (signature && size >= 40) std::copy_n("acsp", 4, bytes.begin() + 36);
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t v = std::uint32_t(bytes[i]) << 16 | (i + 1 < size ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                      (i + 2 < size ? bytes[i + 2] : 0);
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    if (i + 1 < size) out += abc[v >> 6 & 63];
    else if (padded) out += '=';
    if (i + 2 < size) out += abc[v & 63];
    else if (padded) out += '=';
  }
  return out;
}

TEST(ParseDisplays, LinesToTopLeftFrames) {
  const auto two = parse_displays("1\t0\t0\t1440\t900\t\tColor LCD\tBuilt-in\n2\t1440\t0\t1920\t1080\t\t\tDELL\n");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (Display{1, "Built-in", "Color LCD", 0, 0, 1440, 900, nullptr}));
  EXPECT_EQ(two[1], (Display{2, "DELL", std::nullopt, 1440, -180, 1920, 1080, nullptr}));

  struct Case {
    const char* what;
    std::string line;
    std::optional<std::uint32_t> number;  // none: the line is skipped
    std::string name = {};
  };
  const Case cases[] = {
      {"float number", "3.0\t0\t0\t10\t10\t\t\tA", 3u, "A"},
      {"plus sign", "+4\t0\t0\t10\t10\t\t\tA", 4u, "A"},
      {"negative zero", "-0\t0\t0\t10\t10\t\t\tA", 0u, "A"},
      {"fraction", "3.5\t0\t0\t10\t10\t\t\tA", std::nullopt},
      {"negative", "-1\t0\t0\t10\t10\t\t\tA", std::nullopt},
      {"too large", "4294967296\t0\t0\t10\t10\t\t\tA", std::nullopt},
      {"not finite", "1\tinf\t0\t10\t10\t\t\tA", std::nullopt},
      {"not a number", "1\t0\tx\t10\t10\t\t\tA", std::nullopt},
      {"seven fields", "1\t0\t0\t10\t10\t\tA", std::nullopt},
      {"tab in the name", "1\t0\t0\t10\t10\t\t\tLeft\tpanel", 1u, "Left\tpanel"},
      {"empty name", "5\t0\t0\t10\t10\t\t\t", 5u, "Display 5"},
      {"spaces and CRLF", " 6 \t 0\t0\t10\t10\t\t\t Wide \r", 6u, "Wide"},
  };
  for (const auto& c : cases) {
    auto got = parse_displays(c.line + "\n");
    if (!c.number) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].number, *c.number) << c.what;
    EXPECT_EQ(got[0].name, c.name) << c.what;
  }
}

TEST(ParseDisplays, ProfilesNeedAHeaderAndTheSignature) {
  struct Case {
    const char* what;
    std::string field;
    std::optional<std::size_t> size;  // none: no profile
  };
  const Case cases[] = {
      {"padded", profile_b64(500), 500},
      {"unpadded", profile_b64(500, true, false), 500},
      {"exactly the header", profile_b64(132), 132},
      {"one byte short", profile_b64(131), std::nullopt},
      {"no signature", profile_b64(500, false), std::nullopt},
      {"stray character", profile_b64(500).insert(10, "*"), std::nullopt},
      {"one char left over", profile_b64(501, true, false) + "A", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_displays("1\t0\t0\t10\t10\t" + c.field + "\t\tA\n");
    ASSERT_EQ(got.size(), 1u) << c.what << ": the display stays";
    ASSERT_EQ(got[0].icc != nullptr, c.size.has_value()) << c.what;
    if (c.size) {
      EXPECT_EQ(got[0].icc->size(), *c.size) << c.what;
      EXPECT_EQ(std::string(got[0].icc->begin() + 36, got[0].icc->begin() + 40), "acsp");
    }
  }
  EXPECT_EQ(*parse_displays("1\t0\t0\t10\t10\t" + profile_b64(200) + "\t\tA")[0].icc,
            *parse_displays("1\t0\t0\t10\t10\t" + profile_b64(200, true, false) + "\t\tA")[0].icc);
}

TEST(ReadingOf, Messages) {
  struct Case {
    const char* what;
    Ending ending;
    std::string out, err;
    std::string message;
  };
  const std::string hundred(100, 'w');
  const Case cases[] = {
      {"blank lines", {}, "\n  \n\t\n", "", "the display reader returned nothing"},
      {"one word", {}, "garbage\n", "", "couldn't read the display list: garbage"},
      {"first field only", {}, "bad\tline\n", "", "couldn't read the display list: bad"},
      {"long line", {}, hundred, "", "couldn't read the display list: " + hundred.substr(0, 80) + "\u2026"},
      {"exit 1 with a line", {true, 1, false}, "", "  no screens  \nmore\n",
       "reading the display profiles failed (exit status: 1): no screens"},
      {"exit 1 silent", {true, 1, false}, "1\t0\t0\t1\t1\t\t\tA\n", "",
       "reading the display profiles failed (exit status: 1)"},
      {"signal", {false, 9, false}, "", "", "reading the display profiles failed (signal: 9 (SIGKILL))"},
      {"core", {false, 11, true}, "", "", "reading the display profiles failed (signal: 11 (SIGSEGV) (core dumped))"},
  };
  for (const auto& c : cases) {
    auto r = reading_of(c.ending, c.out, c.err);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

TEST(RunHelper, FakeHelpers) {
  testing::TempDir dir;
  testing::write_script(dir.path(), "good", "printf 'noise\\n1\\t0\\t0\\t800\\t600\\t\\t\\tScreen\\n'");
  testing::write_script(dir.path(), "fails", "echo 'no display' >&2; exit 1");
  testing::write_script(dir.path(), "hangs", "exec sleep 30");
  auto helper = [&](const char* name) { return std::vector<std::string>{(dir.path() / name).string()}; };

  auto good = run_helper(helper("good"));
  ASSERT_TRUE(good) << good.error();
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ((*good)[0].name, "Screen");
  EXPECT_EQ(run_helper(helper("fails")).error(), "reading the display profiles failed (exit status: 1): no display");
  EXPECT_EQ(run_helper(helper("hangs"), std::chrono::seconds(1)).error(),
            "reading the display profiles took longer than 1 s and was stopped");
  auto missing = run_helper(helper("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("couldn't run the display profile reader: ")) << missing.error();
}

TEST(DetectAsync, AnswersOnceThenCloses) {
  testing::TempDir dir;
  testing::write_script(dir.path(), "good", "printf '7\\t0\\t0\\t10\\t20\\t\\t\\tX\\n'");
  auto receiver = detect_async({(dir.path() / "good").string()});
  std::optional<Reading> got;
  ASSERT_TRUE(testing::eventually([&] {
    auto r = receiver.try_take();
    if (auto* v = std::get_if<Reading>(&r)) got = std::move(*v);
    return got.has_value();
  }));
  ASSERT_TRUE(*got);
  EXPECT_EQ((**got)[0].number, 7u);
  EXPECT_TRUE(std::holds_alternative<OneShot<Reading>::Closed>(receiver.try_take()));
}

}  // namespace
}  // namespace quorvantis::platform::monitor_profile
