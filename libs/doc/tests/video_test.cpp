#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/video.h"
#include "records_util.h"

namespace quorvantis::doc::video {
namespace {

using namespace qv_records;

TEST(Timeline, Json) {
  auto t = parse_read<std::optional<Timeline>>(R"({"fps": 24, "duration": 120, "current": 0, "work_end": 119, "name": 1})");
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(**t, (Timeline{24.0f, 120, 0, 0, 119}));
  EXPECT_FALSE(parse_read<std::optional<Timeline>>("null")->has_value());
  EXPECT_EQ(compact(std::optional<Timeline>{}), "null");
  EXPECT_EQ(compact(Timeline{24.0f, 120, 1, 2, 119}),
            R"({"fps":24.0,"duration":120,"current":1,"work_start":2,"work_end":119})");
  EXPECT_EQ(compact(*parse_read<Timeline>("[29.97, 1, 0, 0, 0]")),
            R"({"fps":29.97,"duration":1,"current":0,"work_start":0,"work_end":0})");
  EXPECT_EQ(*parse_read<Timeline>("[24, 120, 0, 0, 119]"), (Timeline{24.0f, 120, 0, 0, 119}));
  expect_round_trip(Timeline{12.5f, 18446744073709551615ull, 3, 0, 7});
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"fps": 24, "duration": 120, "current": 0})", "missing field `work_end`"},
      {R"({"fps": 24, "duration": -1, "current": 0, "work_end": 1})", "invalid value: integer `-1`, expected u64"},
      {R"({"fps": 24, "duration": 1.5, "current": 0, "work_end": 1})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"fps": 24, "duration": "5", "current": 0, "work_end": 1})", R"(invalid type: string "5", expected u64)"},
      // The missing field's position: work_start before it takes its default.
      {R"([24, 120, 0])", "invalid length 4, expected struct Timeline with 5 elements"},
      {R"([24, 120, 0, 0])", "invalid length 4, expected struct Timeline with 5 elements"},
      {R"([24, 120, 0, 0, 119, 1])", "invalid length 6, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct Timeline"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Timeline>(c.text), c.message) << c.text;
  EXPECT_EQ(json::find_non_finite(Timeline{std::nanf(""), 0, 0, 0, 0})->path, "fps");
}

TEST(VideoSource, Json) {
  struct Case {
    std::string_view text;
    Context ctx;
    std::optional<VideoSource> want;
    std::string_view message = "";
  };
  const Case cases[] = {
      {R"("Blank")", Context::Direct, VideoSource{BlankSource{}}},
      {R"({"Blank": null})", Context::Direct, VideoSource{BlankSource{}}},
      {R"({"Blank": {}})", Context::Buffered, VideoSource{BlankSource{}}},
      {R"({"File": {"path": "/v/clip.mov", "size": 5}})", Context::Direct, VideoSource{FileSource{"/v/clip.mov"}}},
      {R"({"File": ["/v/clip.mov"]})", Context::Buffered, VideoSource{FileSource{"/v/clip.mov"}}},
      {R"({"Blank": {}})", Context::Direct, std::nullopt, "invalid type: map, expected unit"},
      {R"({"File": ["/v/clip.mov"]})", Context::Direct, std::nullopt, "invalid type: sequence, expected struct variant"},
      {R"("File")", Context::Direct, std::nullopt, "invalid type: unit variant, expected struct variant"},
      {R"({"File": {}})", Context::Direct, std::nullopt, "missing field `path`"},
      {R"({"File": "/v/clip.mov"})", Context::Direct, std::nullopt,
       R"(invalid type: string "/v/clip.mov", expected struct variant)"},
      {R"({"File": {"path": "a"}, "Blank": null})", Context::Direct, std::nullopt,
       "invalid value: map, expected map with a single key"},
      {R"("blank")", Context::Direct, std::nullopt, "unknown variant `blank`, expected `Blank` or `File`"},
      {R"(3)", Context::Direct, std::nullopt, "invalid type: integer `3`, expected string or map"},
  };
  for (const Case& c : cases) {
    auto r = parse_read<VideoSource>(c.text, c.ctx);
    if (c.want) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, *c.want);
    } else {
      EXPECT_EQ(r ? "<read>" : r.error().message, c.message) << c.text;
    }
  }
  EXPECT_EQ(compact(VideoSource{BlankSource{}}), R"("Blank")");
  EXPECT_EQ(compact(VideoSource{FileSource{"/a b"}}), R"({"File":{"path":"/a b"}})");
}

TEST(VideoData, CopiesShareFramesAndPrintWithoutThem) {
  VideoData v;
  v.frames.push_back(raster::Surface::create(color::PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, true}));
  float px[4] = {1, 1, 1, 1};
  v.frames[0].write_pixel(0, 0, px);
  v.source = FileSource{"/clip.mov"};
  v.fps = 30.0f;
  VideoData copy = v;
  EXPECT_EQ(copy.frames[0].tiles().begin()->second, v.frames[0].tiles().begin()->second);
  EXPECT_EQ(base::debug_text(copy), R"(VideoData { source: File { path: "/clip.mov" }, fps: 30.0, show_altered: false })");
}

}  // namespace
}  // namespace quorvantis::doc::video
