#pragma once
// What the import needs of the Affinity document reader: the extension
// test, the document model of a file, its embedded preview, and the
// converter from model objects to layers.
//
// This build's reader (`built()`) reads no model and no preview: both fail
// with "Affinity documents can't be read in this build". Its converter makes
// no layer for any object. Tests hand the import a fake reader.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/color/format.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::io::affinity {

// True for "af", "afphoto", "afpub" and "afdesign", ASCII case ignored.
bool has_extension(std::string_view name);

struct AffinityError {
  std::string message;

  const std::string& text() const { return message; }
  bool operator==(const AffinityError&) const = default;
};

// A rectangle in document units.
struct Box {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
};

// A top-level object of a spread, as the reader identifies it.
struct Object {
  std::uint64_t id = 0;
};

struct Spread {
  Box rect;
  std::vector<Box> pages;
  std::vector<Object> objects;
  bool transparent = false;
};

struct Model {
  std::vector<Spread> spreads;
  double resolution = 72.0;
  std::vector<std::string> notes;  // what the reader skipped
};

struct Preview {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0;  // as the file declares them
  std::uint32_t height = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // `max_stream` and `max_total` bound the container reader, in bytes.
  virtual std::expected<Model, AffinityError> read(std::span<const std::uint8_t> bytes, std::uint64_t max_stream,
                                                   std::uint64_t max_total) const = 0;
  virtual std::expected<Preview, AffinityError> preview(std::span<const std::uint8_t> bytes) const = 0;
};

const Reader& built();

// Turns model objects into layers of one document; notes are recorded once
// per distinct text.
class Builder {
 public:
  Builder(doc::Document& document, std::vector<std::string>& notes, geom::Size canvas, color::PixelFormat format);

  // One layer or none for an object; `top` is 1 for a top-level object.
  std::optional<doc::Layer> layer(const Object& object, const Affine& transform, int top);
  // The whole pixels the transformed rectangle covers.
  geom::Rect bbox(const Affine& transform, const Box& rect) const;
  void warn(std::string text);

 private:
  doc::Document& document_;
  std::vector<std::string>& notes_;
  geom::Size canvas_;
  color::PixelFormat format_;
};

}  // namespace quorvantis::io::affinity
