#pragma once
// Rulers, guides and the grid of a canvas view: the two 16-point ruler
// strips with their ticks, pointer marks and unit menu; the document's
// guides and the guide being dragged; the grid lattice; the guide under a
// point; and the end of a guide drag as one engine command. The module
// keeps no state of its own: the drag in progress lives in the
// application's `guide_drag` slot, the unit and colours in the
// preferences. UI thread only.
//
// Everything drawn here is cut to the painter's clip rectangle before it
// becomes a shape, so the cost of a frame follows the screen, not the
// document: a line off the clip rectangle emits nothing, and a dashed or
// dotted line keeps its pattern's phase from its own start.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quorvantis/engine/prefs/canvas.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"

#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::doc {
struct Document;
}

namespace quorvantis::engine::prefs {
struct Preferences;
}

namespace quorvantis::ui {
class Painter;
}

namespace quorvantis::ui::rulers {

using engine::prefs::LineStyle;
using engine::prefs::Unit;

// Thickness of a ruler strip, in points.
inline constexpr float kThickness = 16.0f;

// A guide drag in progress: a new guide pulled out of a ruler (`existing`
// empty) or a document guide moved with the Move tool (its index in its
// orientation's list). `position` is x for a vertical guide, y for a
// horizontal one, in document pixels.
struct GuideDrag {
  std::optional<std::size_t> existing;
  double position = 0.0;
  bool vertical = false;
  bool operator==(const GuideDrag&) const = default;
};

// The guide under a point: its orientation and its index in that list.
struct GuideHit {
  bool vertical = false;
  std::size_t index = 0;
  bool operator==(const GuideHit&) const = default;
};

// ---- arithmetic (pure, for tables of cases) ----

// Document pixels per ruler unit; `document` may be null. Percent measures
// the width on the top ruler and the height on the left one.
double unit_pixels(Unit unit, const doc::Document* document, bool top, engine::prefs::PointSize point_size);
// The tick step in units for `u` pixels per unit at `zoom`: the first value
// of the unit's ladder that puts ticks at least 60 points apart.
double tick_step(Unit unit, double u, float zoom);
// The ticks of a ruler whose ends map to units `a` and `b` (ordered here, so
// a ruler along a reversed axis keeps its ticks): the first tick value and
// the number of ticks, counted by index so that a step lost in the
// magnitude of the ends cannot stall the loop. None when an end is not
// finite; never more than length / 60 + 2 ticks for a ruler `length` points
// long.
struct TickRange {
  double first = 0.0;
  std::int64_t count = 0;
  bool operator==(const TickRange&) const = default;
};
TickRange tick_range(double a, double b, double step, float length);
// A tick's label: a whole number for pixels or steps of at least 1, else two
// decimals without trailing zeros.
std::string tick_label(double t, Unit unit, double step);
// The grid spacing in document pixels (before subdivision); the resolution
// is floored at `min_resolution` (1 for drawing, 1e-6 for snapping).
double grid_spacing(const engine::prefs::Preferences& prefs, const doc::Document& document, double min_resolution);
// A "#rrggbb" preference colour; none for anything else.
std::optional<Color32> pref_color(std::string_view text);

// ---- drawing ----

// One screen line from `a` to `b` in a style: a line, dashes of 4 points
// with gaps of 3, or dots of radius 0.6 every 3 points, the pattern starting
// at `a`. Only the part inside the painter's clip rectangle is emitted.
void styled_line(const Painter& painter, Stroke stroke, LineStyle style, Vec2 a, Vec2 b);
// The document's guides (when Show Guides is on) and the guide being
// dragged, screen-aligned across the clip rectangle.
void draw_guides(const QuorvantisApp& app, const Painter& painter, const canvas::ViewXform& xform,
                 const doc::Document& document);
// The grid lattice with its subdivision lines, those meeting the clip
// rectangle only.
void draw_grid(const QuorvantisApp& app, const Painter& painter, const canvas::ViewXform& xform,
               const doc::Document& document);
// The rulers along the top and left of `area` (the view's area, strips
// included), their pointer marks, their guide pulls and their unit menu.
void draw_rulers(QuorvantisApp& app, Region& region, Id parent, Rect area, const canvas::ViewXform& xform);
// The unit list of the ruler menu; the chosen unit, if any (closes the menu).
std::optional<Unit> ruler_unit_menu(Region& menu, Unit current);

// ---- guides ----

// The first guide within 4 screen points of the document point: vertical
// guides first, in list order; none while guides are hidden or locked.
std::optional<GuideHit> guide_at(const QuorvantisApp& app, double x, double y);
// Ends a drag: creates, moves or deletes the guide as the drop position
// asks. The caller has already emptied the application's slot.
void finish_drag(QuorvantisApp& app, const GuideDrag& drag);

}  // namespace quorvantis::ui::rulers
