#pragma once
// The canvas view of one document: the document-to-screen transform, the
// view arithmetic that navigation applies to a document's `View` (fit, fill,
// clamping, panning, zoom about a point, rotation), the scroll bars, and
// `canvas_view`, which draws one document's canvas and handles its input
// once per frame. Everything runs on the UI thread; the pure functions take
// and give plain values so that tables of cases can test them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"

#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/state.h"

namespace quorvantis::ui {
class Painter;
struct Response;
}  // namespace quorvantis::ui

namespace quorvantis::ui::canvas {

// The document-to-screen transform of one canvas, rebuilt every frame: zoom
// 1 shows one document pixel per screen point, a positive rotation turns the
// image clockwise on screen, and the mirror flips about the vertical centre
// line of `rect`.
struct ViewXform {
  Rect rect;
  float zoom = 1.0f;
  std::array<float, 2> center{0.0f, 0.0f};
  float rotation = 0.0f;
  bool mirror = false;

  static ViewXform of(const state::View& view, Rect rect, bool mirror) {
    return ViewXform{rect, view.zoom, view.center, view.rotation, mirror};
  }
  Vec2 to_screen(Vec2 doc) const;
  // Single-precision arithmetic, widened.
  std::array<double, 2> to_doc(Vec2 screen) const;
  // The screen bounding box of the (possibly turned) document rectangle.
  Rect doc_rect(const geom::Rect& r) const;
};

// Sine and cosine of a view angle in degrees; exactly (0, 1) for angles
// below 1e-8 in magnitude, so that a view that is not turned maps exactly.
std::array<float, 2> view_sin_cos(float degrees);

// An angle brought into (-180, 180].
float normalize_angle(double degrees);

// Steps 3 to 5 of the frame: a size change recentres (not on first sight);
// a pending fit or fill is applied once the rectangle is wider than 50
// points. The document size is in pixels.
void prepare_view(state::View& view, std::uint32_t doc_width, std::uint32_t doc_height, Rect rect);

// Pans the view by a screen movement: the document follows the pointer.
void pan_view(state::View& view, Vec2 delta, bool mirror);

// Zooms by `factor` (the result clamped to 0.01 ... 64) keeping the
// document point under `pointer` where it is.
void zoom_about(state::View& view, const ViewXform& xform, float factor, Vec2 pointer);

// The next zoom of the ladder 0.01 ... 32 in `direction` (+1 in, -1 out),
// after moving the zoom 0.1 % that way; the ends stay.
float zoom_step(float zoom, int direction);

// Draws document `index` of the session into `rect` and handles its input;
// returns the view as it ended the frame. `primary` is the canvas of the
// active document in the main window: the only one that stores its view
// and pointer position in the application object.
state::View canvas_view(QuorvantisApp& app, Region& region, std::size_t index, Rect rect, state::View view,
                        bool primary);

}  // namespace quorvantis::ui::canvas

namespace quorvantis::ui::scrollbars {

// Keeps the view on the document where the overscroll preference is off:
// a document that fits is centred, a larger one shows no area beyond its
// edges. True when the centre moved by more than 0.001.
bool clamp_view(state::View& view, float canvas_width, float canvas_height);

// One axis of a bar: the visible span and the scrollable range, in
// document pixels along the unrotated axis.
struct Axis {
  float visible_start = 0.0f;
  float visible_end = 0.0f;
  float range_start = 0.0f;
  float range_end = 0.0f;
};
// None when the axis has no bar. `center` is the view centre on the axis
// (already mirrored for a mirrored x axis).
std::optional<Axis> axis(float center, float canvas_extent, float zoom, float doc_extent, bool overscroll);

// The thumb along a track of length `track`: its offset and length.
struct Thumb {
  float offset = 0.0f;
  float length = 0.0f;
};
Thumb thumb(const Axis& a, float track);

// The centre after a click at `p` on a track of length `track`: one visible
// span back or forward, never past the range's ends; unchanged on the thumb.
float track_click(const Axis& a, float track, float p, float center);

// Draws both bars and applies their input to `view.center`; true while a
// bar is hovered or dragged.
bool show(Region& region, Rect canvas, state::View& view, std::uint32_t doc_width, std::uint32_t doc_height,
          bool mirror, bool overscroll, Id parent);

}  // namespace quorvantis::ui::scrollbars

namespace quorvantis::ui::rotate_view {

// The angle that "view.rotateView" parameters ask for, from `current`.
std::expected<float, std::string> apply_params(const base::json::Value& params, float current);
// "view.rotateView" and "view.resetView" on the active document's view.
std::expected<base::JsonValue, std::string> command(QuorvantisApp& app, const base::json::Value& params);
std::expected<base::JsonValue, std::string> reset(QuorvantisApp& app);

// Whether the compass button shows for this rotation, and its rectangle
// for a canvas rectangle.
bool compass_shown(float rotation);
Rect compass_rect(Rect canvas);
// Draws the compass while the view is turned; a click on it resets the
// rotation. True while the pointer is over it or when it reset the view.
bool overlay(QuorvantisApp& app, Context& ctx, const Painter& painter, const canvas::ViewXform& xform,
             state::View& view, const Response& response);

}  // namespace quorvantis::ui::rotate_view

namespace quorvantis::ui::wheel_nav {

struct Zoom {
  float factor = 1.0f;
  bool operator==(const Zoom&) const = default;
};
struct Pan {
  Vec2 delta;
  bool operator==(const Pan&) const = default;
};
using WheelResult = std::variant<std::monostate, Zoom, Pan>;

// The frame's wheel scroll as a zoom or a pan. Alt alone with the wheel
// swaps the two meanings; the choice is remembered so that the momentum of
// one gesture keeps its meaning.
WheelResult read(Context& ctx, bool zoom_with_scroll_wheel);
// The rule itself, for a scroll of (dx, dy) points.
WheelResult interpret(Vec2 delta, bool zoom_modifier, bool zoom_with_scroll_wheel, float line_points);

}  // namespace quorvantis::ui::wheel_nav
