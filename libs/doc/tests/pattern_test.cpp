#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvantis/doc/pattern.h"

namespace quorvantis::doc::pattern {
namespace {

using color::ColorMode;
using color::PixelFormat;
using color::SampleType;
using namespace std::string_literals;

raster::Surface grey_pixel(float v, bool alpha = false, SampleType sample = SampleType::U8) {
  raster::Surface s = raster::Surface::create(PixelFormat{ColorMode::Grayscale, sample, alpha});
  float px[2] = {v, 1.0f};
  s.write_pixel(0, 0, px);
  return s;
}

Pattern named(std::string id, std::string name) { return Pattern{std::move(id), std::move(name), {}, 1, 1}; }

TEST(Pattern, IdentifierFromNameSizePixelsAndFormat) {
  Pattern p = Pattern::create("abc", grey_pixel(1.0f), 1, 1);
  EXPECT_EQ(p.id, "77dd2000-3b32-b542-ee18-715da05369dc");
  EXPECT_EQ(Pattern::create("abc", grey_pixel(1.0f), 1, 1), p);
  for (const Pattern& other : {Pattern::create("abd", grey_pixel(1.0f), 1, 1),
                               Pattern::create("abc", grey_pixel(0.0f), 1, 1),
                               Pattern::create("abc", grey_pixel(1.0f, true), 1, 1)})
    EXPECT_NE(other.id, p.id);
  // The same samples in another format: only the last 16 digits change.
  std::string deeper = Pattern::create("abc", grey_pixel(1.0f, false, SampleType::U16), 1, 1).id;
  EXPECT_EQ(deeper.substr(0, 19), p.id.substr(0, 19));
  EXPECT_NE(deeper, p.id);
  Pattern empty = Pattern::create("abc", grey_pixel(1.0f), 0, 5);
  EXPECT_EQ(empty.id.size(), 36u);
  EXPECT_NE(empty.id, p.id);
}

TEST(Pattern, EveryPixelOfAWideTileCounts) {
  // Rows wider than one read chunk are read piece by piece.
  raster::Surface plain = raster::Surface::create(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  raster::Surface marked = plain;
  float px[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  marked.write_pixel(20000, 1, px);
  std::string a = Pattern::create("wide", plain, 20001, 2).id;
  EXPECT_NE(Pattern::create("wide", marked, 20001, 2).id, a);
  EXPECT_EQ(Pattern::create("wide", marked, 20000, 2).id, Pattern::create("wide", plain, 20000, 2).id);
}

TEST(Pattern, DisplayName) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"Dots\0\0"s, "Dots"},
      {"\0\0"s, ""},
      {"$$$/Presets/Bubbles=Bubbles", "Bubbles"},
      {"$$$/NoEquals", "$$$/NoEquals"},
      {"$$$/=", ""},
      {"$$$/a=b=c\0"s, "b=c"},
      {"$$$", "$$$"},
      {"\0x\0"s, "\0x"s},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.name), c.shown) << c.name;
}

TEST(Pattern, FindByIdThenNameThenDisplayName) {
  std::vector<Pattern> list{named("1", "Stripes"), named("2", "$$$/Key=Dots"), named("3", "dots"), named("4", "Grid")};
  EXPECT_EQ(find(list, "4", "dots")->id, "4");    // the identifier wins
  EXPECT_EQ(find(list, "9", "dots")->id, "3");    // exact name before display name
  EXPECT_EQ(find(list, "9", "DOTS")->id, "2");    // display names ignore ASCII case
  EXPECT_EQ(find(list, "", "Stripes\0"s)->id, "1");
  EXPECT_EQ(find(list, "", ""), nullptr);
  EXPECT_EQ(find(list, "9", "Waves"), nullptr);
  EXPECT_EQ(find({}, "1", "Stripes"), nullptr);
}

}  // namespace
}  // namespace quorvantis::doc::pattern
