#pragma once
// The document's timeline and the video data of a video layer.
//
// JSON: the timeline is {"fps", "duration", "current", "work_start",
// "work_end"} (only "work_start" may be missing) or an array of exactly the
// five values; an absent timeline is null. A video source is "Blank" or
// {"File": {"path": text}}; buffered content also takes {"Blank": {}} and
// {"File": [path]}.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/doc/read_rules.h"
#include "quorvantis/doc/stored_apart.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc::video {

using base::field;

// Counts are in frames. Nothing ties the members to each other.
struct Timeline {
  float fps = 0.0f;
  std::uint64_t duration = 0;
  std::uint64_t current = 0;
  std::uint64_t work_start = 0;
  std::uint64_t work_end = 0;

  bool operator==(const Timeline&) const = default;

  static constexpr std::string_view type_name = "Timeline";
  static constexpr auto fields() {
    return std::tuple{field("fps", &Timeline::fps), field("duration", &Timeline::duration),
                      field("current", &Timeline::current), field("work_start", &Timeline::work_start).or_default(),
                      field("work_end", &Timeline::work_end)};
  }
};

// A video layer without footage.
struct BlankSource {
  bool operator==(const BlankSource&) const = default;
};

// The footage the layer's frames were loaded from.
struct FileSource {
  std::string path;

  bool operator==(const FileSource&) const = default;
  static constexpr std::string_view type_name = "File";
  static constexpr auto fields() { return std::tuple{field("path", &FileSource::path)}; }
};

using VideoSource = std::variant<BlankSource, FileSource>;

constexpr base::VariantInfo<2> variant_info(base::Tag<VideoSource>) {
  using base::AltKind;
  return {"VideoSource", {{{"Blank", AltKind::Unit}, {"File", AltKind::Struct}}}};
}
constexpr base::json::ReadRules read_rules(base::Tag<VideoSource>) { return kNullNamed; }

// The video data of a layer. The frames' tiles are shared by copies; the
// manifest stores the frames in a record of its own.
struct VideoData {
  std::vector<raster::Surface> frames;
  VideoSource source;
  float fps = 0.0f;
  bool show_altered = false;

  static constexpr std::string_view type_name = "VideoData";
  static constexpr auto fields() {
    return std::tuple{stored_apart("frames", &VideoData::frames),
                      field("source", &VideoData::source), field("fps", &VideoData::fps),
                      field("show_altered", &VideoData::show_altered)};
  }
};

}  // namespace quorvantis::doc::video
