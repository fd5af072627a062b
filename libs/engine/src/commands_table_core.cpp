// The rows opening the command table: the core commands and the two rows
// generated for each adjustment kind.

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "commands_table.h"
#include "quorvantis/engine/layer_extra.h"
#include "handlers.h"
#include "quorvantis/engine/adjust_cmds.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::commands::table {

CommandSpec served(std::string_view id, std::string_view title, std::initializer_list<std::string_view> menu,
                  std::string_view params, EnabledTest enabled, Handler run,
                  std::optional<std::string_view> shortcut, bool recordable) {
  return CommandSpec{id, title, std::vector<std::string_view>(menu), params, enabled, run, shortcut, recordable};
}

CommandSpec unserved(std::string_view id, std::string_view title, std::initializer_list<std::string_view> menu,
                  std::string_view params, std::optional<std::string_view> shortcut, bool recordable) {
  return served(id, title, menu, params, &unserved_refusal, &unserved_run, shortcut, recordable);
}

namespace {
Reply group_layers_row(Session& s, const base::json::Value& params) { return layer_multi_cmds::group_layers(s, params); }
}  // namespace

std::vector<CommandSpec> core_rows() {
  return {
      served("file.new", "New…", {"File"}, R"~({"width":u32=1920,"height":u32=1080,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","backgroundColor":[r,g,b]? (0..1; defaults to toolbox colour),"resolution":ppi=72,"name":str})~", &always, &file_new, "Cmd+N", true),
      served("file.close", "Close", {"File"}, R"~({"document":index?})~", &has_document, &file_close, "Cmd+W", true),
      served("edit.undo", "Undo", {"Edit"}, "{}", &can_undo, &undo, "Cmd+Z", true),
      served("edit.redo", "Redo", {"Edit"}, "{}", &can_redo, &redo, "Cmd+Shift+Z", true),
      unserved("edit.fill", "Fill…", {"Edit"}, R"~({"contents":"foreground|background|color|contentAware|pattern|history|black|gray|white"="color","color":"#rrggbb|[r,g,b,a]"=foreground (contents=color),"pattern":id|name (contents=pattern),"scale":%=100,"angle":deg,"state":index? (contents=history; default the oldest state),"colorAdaptation":bool=true (contents=contentAware),"mode":"normal|multiply|…"="normal","opacity":0..100=100,"preserveTransparency":bool=false,"target":"pixels"|{"channel":i}|"quickMask"?})~", "Shift+F5", true),
      served("edit.clear", "Clear", {"Edit"}, "{}", &has_pixel_layer, &edit_clear, "Delete", true),
      served("select.all", "All", {"Select"}, "{}", &has_document, &select_all, "Cmd+A", true),
      served("select.deselect", "Deselect", {"Select"}, "{}", &has_selection, &select_deselect, "Cmd+D", true),
      served("select.inverse", "Inverse", {"Select"}, "{}", &has_selection, &select_inverse, "Cmd+Shift+I", true),
      served("select.rect", "Rectangular Selection", {}, R"~({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})~", &has_document, &select_rect, {}, true),
      served("layer.new.layer", "Layer…", {"Layer", "New"}, R"~({"name":str?})~", &has_document, &new_layer, "Cmd+Shift+N", true),
      served("layer.new.group", "Group…", {"Layer", "New"}, R"~({"name":str?})~", &has_document, &new_group, {}, true),
      served("layer.groupLayers", "Group Layers", {"Layer"}, R"~({"layer":id?,"name":str?} (no layer: every selected layer))~", &layer_multi_cmds::has_layer, &group_layers_row, "Cmd+G", true),
      served("layer.duplicate", "Duplicate Layer…", {"Layer"}, R"~({"layer":id?,"inPlace":bool=false (artboards: keep the copy on the original instead of beside it)} (no layer: every selected layer))~", &has_layer, &duplicate_layer, {}, true),
      served("layer.delete", "Delete Layer", {"Layer", "Delete"}, R"~({"layer":id?} (no layer: every selected layer))~", &has_layer, &delete_layer, {}, true),
      served("layer.select", "Select Layer", {}, R"~({"layer":id,"mode":"replace|toggle|range|add"="replace"} (toggle = ⌘-click, range = ⇧-click))~", &has_document, &layer_multi_cmds::select, {}, true),
      served("layer.setProps", "Layer Properties", {}, R"~({"layer":id?,"name":str?,"visible":bool?,"opacity":0..1?,"fill":0..1?,"blend":"Multiply|…"?,"clipped":bool?,"locked":bool?,"locks":{"transparency","pixels","position","artboard","all":bool}?,"channels":[bool,…]? (Advanced Blending: which colour channels blend, R G B / C M Y K / L a b)})~", &has_layer, &set_props, {}, true),
      served("layer.arrange.bringForward", "Bring Forward", {"Layer", "Arrange"}, R"~({"layer":id?})~", &has_layer, &bring_forward, "Cmd+]", true),
      served("layer.arrange.sendBackward", "Send Backward", {"Layer", "Arrange"}, R"~({"layer":id?})~", &has_layer, &send_backward, "Cmd+[", true),
      served("layer.arrange.bringToFront", "Bring to Front", {"Layer", "Arrange"}, R"~({"layer":id?})~", &has_layer, &bring_to_front, "Cmd+Shift+]", true),
      served("layer.arrange.sendToBack", "Send to Back", {"Layer", "Arrange"}, R"~({"layer":id?})~", &has_layer, &send_to_back, "Cmd+Shift+[", true),
      served("layer.createClippingMask", "Create Clipping Mask", {"Layer"}, R"~({"layer":id?} (no layer: every selected layer but the lowest clips to the layer below it))~", &has_layer, &create_clipping_mask, "Cmd+Alt+G", true),
      served("layer.releaseClippingMask", "Release Clipping Mask", {"Layer"}, R"~({"layer":id?} (no layer: every selected layer))~", &has_layer, &release_clipping_mask, {}, true),
      served("layer.layerMask.revealAll", "Reveal All", {"Layer", "Layer Mask"}, R"~({"layer":id?})~", &has_layer, &mask_reveal_all, {}, true),
      served("layer.layerMask.hideAll", "Hide All", {"Layer", "Layer Mask"}, R"~({"layer":id?})~", &has_layer, &mask_hide_all, {}, true),
      served("layer.layerMask.revealSelection", "Reveal Selection", {"Layer", "Layer Mask"}, R"~({"layer":id?})~", &has_selection, &mask_reveal_selection, {}, true),
      served("layer.layerMask.delete", "Delete", {"Layer", "Layer Mask"}, R"~({"layer":id?})~", &has_layer, &mask_delete, {}, true),
      served("layer.mergeDown", "Merge Down", {"Layer"}, R"~({"layer":id?})~", &has_layer, &merge_down, {}, true),
      served("layer.flattenImage", "Flatten Image", {"Layer"}, "{}", &has_document, &flatten_image, {}, true),
      served("layer.newFillLayer.solidColor", "Solid Color…", {"Layer", "New Fill Layer"}, R"~({"color":"#rrggbb"=foreground,"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask, making a shape; else the selection is the layer mask)})~", &has_document, &fill_layer_cmds::solid_color, std::nullopt, true),
      served("layer.newFillLayer.gradient", "Gradient…", {"Layer", "New Fill Layer"}, R"~({"from":"#rrggbb","to":"#rrggbb","angle":deg=90,"style":"linear|radial|angle|reflected|diamond","reverse":bool,"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask)})~", &has_document, &fill_layer_cmds::gradient, std::nullopt, true),
      served("layer.setAdjustment", "Adjustment Properties", {}, R"~({"layer":id?, …params of that adjustment kind})~", &has_layer, &set_adjustment, {}, true),
      served("layer.moveTo", "Reorder Layer", {}, R"~({"layer":id?| "layers":[id,…]?, "target":id,"position":"above|below|into"="above","copy":bool=false} (layers: one undoable move, document order preserved; copy: place duplicates there and leave the layers, as ⌥-dragging a Layers panel row))~", &has_layer, &layer_multi_cmds::move_to, {}, true),
      served("layer.translate", "Move Layer", {}, R"~({"layer":id?,"dx":i32,"dy":i32} (no layer: every selected layer; linked layers follow))~", &has_layer, &layer_multi_cmds::translate, {}, true),
      served("image.imageRotation.flipCanvasHorizontal", "Flip Canvas Horizontal", {"Image", "Image Rotation"}, "{}", &has_document, &flip_canvas_horizontal, {}, true),
      served("image.imageRotation.flipCanvasVertical", "Flip Canvas Vertical", {"Image", "Image Rotation"}, "{}", &has_document, &flip_canvas_vertical, {}, true),
      served("image.imageRotation.180", "180°", {"Image", "Image Rotation"}, "{}", &has_document, &rotate_180, {}, true),
      served("image.imageRotation.90cw", "90° Clockwise", {"Image", "Image Rotation"}, "{}", &has_document, &rotate_90cw, {}, true),
      served("image.imageRotation.90ccw", "90° Counter Clockwise", {"Image", "Image Rotation"}, "{}", &has_document, &rotate_90ccw, {}, true),
      served("image.adjustments.desaturate", "Desaturate", {"Image", "Adjustments"}, "{}", &has_pixel_layer, &desaturate, "Cmd+Shift+U", true),
      unserved("paint.stroke", "Brush Stroke", {}, R"~({"points":[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…],"brush":{…BrushSettings}?,"preset":name?,"size":0.5..5000 px?,"hardness":0..1?,"opacity":0..1?,"flow":0..1?,"spacing":0..10?,"color":"#rrggbb"?=foreground,"mode":"normal|multiply|screen|…"="normal","erase":bool?,"smoothing":0..1?,"zoom":number=1,"seed":u64?,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})~", {}, true),
      served("tools.setColors", "Set Colors", {}, R"~({"foreground":"#rrggbb"?,"background":"#rrggbb"?})~", &always, &set_colors, {}, true),
      served("tools.swapColors", "Switch Foreground and Background Colors", {}, "{}", &always, &swap_colors, "X", true),
      served("tools.defaultColors", "Default Foreground and Background Colors", {}, "{}", &always, &default_colors, "D", true),
      served("session.inspect", "Inspect Session", {}, "{}", &always, &session_inspect, {}, false),
      served("document.inspect", "Inspect Document", {}, R"~({"document":index?})~", &has_document, &document_inspect, {}, false),
      served("document.activate", "Activate Document", {}, R"~({"document":index})~", &has_document, &document_activate, {}, false),
      served("document.move", "Move Document", {}, R"~({"document":index?,"to":index})~", &has_document, &document_move, {}, false),
      served("command.list", "List Commands", {}, "{}", &always, &command_list, {}, false),
      served("document.pixel", "Read Composite Pixel", {}, R"~({"x":i32,"y":i32})~", &has_document, &document_pixel, {}, false),
  };
}

namespace {

struct AdjustmentKind {
  std::string_view kind;
  std::string_view title;
  std::string_view params;
};

// In the order of the generated rows (Color Lookup last, unlike the order
// of the adjustment records).
constexpr std::array<AdjustmentKind, 16> kAdjustments{{
    {"brightnessContrast", "Brightness/Contrast…", R"~({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})~"},
    {"levels", "Levels…", R"~({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))~"},
    {"curves", "Curves…", R"~({"points":json,"red":json,"green":json,"blue":json,"eyedropper":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel; eyedropper = the dialog's Set Black/Neutral Gray/White Point picker {"point":"black|gray|white","at":[x,y]} or {"point",…,"color":[r,g,b] 0..1}, RGB and Grayscale (no gray) only, applied over the given curves))~"},
    {"exposure", "Exposure…", R"~({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})~"},
    {"vibrance", "Vibrance…", R"~({"vibrance":-100..100=0,"saturation":-100..100=0})~"},
    {"hueSaturation", "Hue/Saturation…", R"~({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))~"},
    {"colorBalance", "Color Balance…", R"~({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))~"},
    {"blackWhite", "Black & White…", R"~({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})~"},
    {"photoFilter", "Photo Filter…", R"~({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})~"},
    {"channelMixer", "Channel Mixer…", R"~({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))~"},
    {"invert", "Invert", "{}"},
    {"posterize", "Posterize…", R"~({"levels":2..255=4})~"},
    {"threshold", "Threshold…", R"~({"level":1..255=128})~"},
    {"gradientMap", "Gradient Map…", R"~({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))~"},
    {"selectiveColor", "Selective Color…", R"~({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))~"},
    {"colorLookup", "Color Lookup…", R"~({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))~"},
}};

// Appended to the parameters of every new-adjustment-layer row.
constexpr std::string_view kNewAdjustmentSuffix =
    R"~("path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask))~";

std::optional<std::string_view> adjustment_shortcut(std::string_view kind) {
  if (kind == "levels") return "Cmd+L";
  if (kind == "curves") return "Cmd+M";
  if (kind == "invert") return "Cmd+I";
  if (kind == "colorBalance") return "Cmd+B";
  if (kind == "blackWhite") return "Cmd+Alt+Shift+B";
  if (kind == "hueSaturation") return "Cmd+U";
  return std::nullopt;
}

// The composed ids and parameter texts, made once and kept for the process.
struct AdjustmentTexts {
  std::array<std::string, 16> layer_ids;
  std::array<std::string, 16> image_ids;
  std::array<std::string, 16> layer_params;
};

const AdjustmentTexts& adjustment_texts() {
  static const AdjustmentTexts texts = [] {
    AdjustmentTexts t;
    for (std::size_t i = 0; i < kAdjustments.size(); ++i) {
      const AdjustmentKind& a = kAdjustments[i];
      t.layer_ids[i] = std::string("layer.newAdjustmentLayer.") + std::string(a.kind);
      t.image_ids[i] = std::string("image.adjustments.") + std::string(a.kind);
      t.layer_params[i] = std::string(a.params) + " + {" + std::string(kNewAdjustmentSuffix) + "}";
    }
    return t;
  }();
  return texts;
}

}  // namespace

std::vector<CommandSpec> adjustment_rows() {
  const AdjustmentTexts& t = adjustment_texts();
  std::vector<CommandSpec> rows;
  rows.reserve(2 * kAdjustments.size());
  for (std::size_t i = 0; i < kAdjustments.size(); ++i) {
    const AdjustmentKind& a = kAdjustments[i];
    rows.push_back(served(t.layer_ids[i], a.title, {"Layer", "New Adjustment Layer"}, t.layer_params[i],
                          &color_cmds::has_doc, &new_adjustment_layer, std::nullopt, true));
    rows.push_back(served(t.image_ids[i], a.title, {"Image", "Adjustments"}, a.params, &has_pixel_or_channel,
                          &apply_adjustment, adjustment_shortcut(a.kind), true));
  }
  return rows;
}

}  // namespace quorvantis::engine::commands::table
