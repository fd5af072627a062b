// The command-table groups after the core and adjustment rows, group by
// group; most of their rows are listed without a handler.

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "commands_table.h"
#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/layer_view.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::commands::table {

namespace {

// The pick row's enabled test: an open document.
Enabled pick_enabled(const Session& session) {
  if (!session.active_state()) return std::unexpected(std::string("no document"));
  return {};
}

// The first entry of the four path-drag rows: which path they edit.
constexpr std::string_view kPathTarget = R"~("name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path or a vector mask))~";

// "{" + the path target + "," + the row's own entries + "} → {name,path}".
std::string path_params(std::string_view own) {
  return "{" + std::string(kPathTarget) + "," + std::string(own) + "} → {name,path}";
}

}  // namespace

std::vector<CommandSpec> color_to_alpha_rows() {
  return {
      color_to_alpha_cmds::spec(),
  };
}

std::vector<CommandSpec> transform_rows() {
  return {
      unserved("edit.transform", "Free Transform", {}, R"~({"layer":id?,"rect":[x0,y0,x1,y1]? (source frame; default = layer content ∩ selection),"quad":[[x,y]×4]? (where the frame's corners go, clockwise from top-left),"matrix":[a,b,c,d,e,f]? (affine alternative),"interpolation":"bicubic|bilinear|nearest"="bicubic","target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target (an unlinked mask, an alpha channel or the Quick Mask transforms alone; a linked mask moves with its layer)})~", {}, true),
  };
}

std::vector<CommandSpec> float_rows() {
  return {
      unserved("select.float", "Float Selection", {}, R"~({"dx":px=0,"dy":px=0,"copy":bool=false} → {layer, offset} (cuts the selected pixels of the active layer into a floating piece the first time, or with copy leaves them and floats a duplicate; on the Background the hole takes the background colour; then moves it by whole pixels; dropped by select.drop or any other command, put back by edit.undo))~", {}, true),
      unserved("select.drop", "Drop Floating Selection", {}, "{} → {dropped, offset} (drops the floating piece into its layer and moves the selection with it: one history step)", {}, true),
  };
}

std::vector<CommandSpec> path_edit_rows() {
  // Composed once and kept for the process.
  static const std::array<std::string, 4> kParams{
      path_params(R"~("anchors":[[subpath,knot],…],"move":[dx,dy] (anchors move with their handles; Direct Selection drag))~"),
      path_params(R"~("subpath":i,"knot":j,"handle":"in|out","to":[x,y],"independent":bool=false (a smooth point turns its other handle to stay collinear; independent = ⌥ / Convert Point, makes a corner))~"),
      path_params(R"~("subpath":i,"knot":j (the segment leaving it),"t":0..1=0.5 (where it was grabbed),"move":[dx,dy] (a straight segment moves with its anchors; a curve reshapes through the dragged point))~"),
      path_params(R"~("subpath":i,"knot":j,"out":[x,y]? (none: corner with retracted handles; given: smooth with this out handle and its mirror))~"),
  };
  return {
      unserved("path.moveAnchors", "Drag Anchor Points", {}, kParams[0], {}, true),
      unserved("path.moveHandle", "Drag Direction Point", {}, kParams[1], {}, true),
      unserved("path.bendSegment", "Drag Segment", {}, kParams[2], {}, true),
      unserved("path.convertPoint", "Convert Point", {}, kParams[3], {}, true),
  };
}

std::vector<CommandSpec> cutout_rows() {
  return {
      unserved("layer.removeBackground", "Remove Background", {}, R"~({"layer":id?,"sampleAllLayers":bool=false,"refine":bool=true} → {layer,bounds} (adds a layer mask from Select Subject; the Background becomes a normal layer))~", {}, true),
  };
}

std::vector<CommandSpec> symmetry_rows() {
  return {
      unserved("paint.symmetryFromPath", "Make Symmetry Path", {}, R"~({"name":"work"|"layer"|savedPathName="work"} — mirror Brush, Pencil and Eraser strokes across the path)~", {}, true),
      unserved("paint.symmetryDisable", "Disable Symmetry Path", {}, "{}", {}, true),
  };
}

std::vector<CommandSpec> eraser_rows() {
  return {
      unserved("paint.magicEraser", "Magic Eraser", {}, R"~({"x":px,"y":px,"tolerance":0..255=32,"antiAlias":bool=true,"contiguous":bool=true,"sampleAllLayers":bool=false,"opacity":1..100=100})~", {}, true),
      unserved("paint.backgroundEraser", "Background Eraser", {}, R"~({"points":[[x,y,pressure?],…],"size":px?,"hardness":0..1?,"brush":{…}?,"preset":name?,"sampling":"continuous|once|backgroundSwatch"="continuous","limits":"discontiguous|contiguous|findEdges"="contiguous","tolerance":0..100=50,"protectForegroundColor":bool=false,"seed":u64?})~", {}, true),
  };
}

std::vector<CommandSpec> preset_import_rows() {
  return {
      unserved("brush.presets.importAbr", "Import Brushes…", {}, R"~({"path":".abr file"?,"data":base64 bytes?,"group":string?=file name,"replace":bool=true (replace a group of the same name),"select":bool=false (make the first imported preset current)})~", {}, true),
      unserved("gradient.presets.importGrd", "Import Gradients…", {}, R"~({"path":".grd file"?,"data":base64 bytes?,"group":string?=file name,"replace":bool=true (replace a group of the same name)})~", {}, true),
  };
}

std::vector<CommandSpec> redeye_rows() {
  return {
      unserved("paint.redEye", "Red Eye", {}, R"~({"x":px, "y":px} | {"points":[[x,y],…] (at most 64)},"pupilSize":1..100=50,"darken":0..100=50,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i} → {"damage":[x,y,w,h], "pixels":n})~", {}, true),
  };
}

std::vector<CommandSpec> magnetic_rows() {
  return {
      unserved("select.magneticLasso", "Magnetic Lasso", {}, R"~({"points":[[x,y],…] (≥3 fastening points in order; with trace=false, the finished outline),"width":1..256=10 (px: follows edges this close to the points),"contrast":1..100=10 (%: weaker edges are ignored),"close":"magnetic|straight"="magnetic" (how the last point joins the first),"trace":bool=true,"mode":"replace|add|subtract|intersect"="replace","antiAlias":bool=true,"feather":0..1000=0 (px)})~", {}, true),
  };
}

std::vector<CommandSpec> select_extra_rows() {
  return {
      unserved("select.sky", "Sky", {"Select"}, R"~({"mode":"replace|add|subtract|intersect"="replace","sampleAllLayers":bool=true,"threshold":0..100=50 (higher = stricter),"softness":0..100=50 (edge softness)} → {selected, changed, coverage (0–1 of the canvas), bounds [x,y,w,h]})~", {}, true),
      unserved("select.isolateLayers", "Isolate Layers", {"Select"}, R"~({"on":bool? (default: toggle)} — Layers panel lists only the selected layers → {isolated, layers})~", {}, false),
      unserved("select.transformSelection", "Transform Selection", {"Select"}, R"~({"rect":[x0,y0,x1,y1]? (frame; default = selection bounds),"quad"|"corners":[[x,y]×4]? (where the frame's corners go: distort/perspective),"matrix":[a,b,c,d,e,f]?,"scaleX":%=100,"scaleY":%=100,"rotate":deg=0,"skewX":deg=0,"skewY":deg=0,"dx":px=0,"dy":px=0,"reference":"center|topLeft|top|topRight|left|right|bottomLeft|bottom|bottomRight"|[x,y]="center","style"|"mesh"|"grid"|"warp":… (warp, as edit.transform.warp),"interpolation":"bilinear|bicubic|nearest"="bilinear"})~", {}, true),
  };
}

std::vector<CommandSpec> paint_rows() {
  return {
      unserved("paint.bucket", "Paint Bucket", {}, R"~({"x":px,"y":px,"tolerance":0..255=32,"contiguous":bool=true,"antiAlias":bool=true,"sampleAllLayers":bool=false,"contents":"foreground|pattern"="foreground","color":"#rrggbb"=foreground,"pattern":id|name (contents=pattern),"scale":%=100,"angle":deg,"opacity":1..100=100,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})~", {}, true),
      unserved("paint.gradient", "Gradient", {}, R"~({"from":[x,y],"to":[x,y],"style":"linear|radial|angle|reflected|diamond"="linear","colors":["#rrggbb",…]? (evenly spaced),"gradient":preset name?,"stops":[[t,"#rrggbb"|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]? (default: the current gradient, see gradient.presets.select),"reverse":bool=false,"dither":bool=true,"opacity":1..100=100,"mode":"normal|multiply|…"="normal","target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})~", {}, true),
  };
}

std::vector<CommandSpec> type_spell_rows() {
  return {
      unserved("edit.checkSpelling", "Check Spelling…", {"Edit"}, R"~({"action":"list|change|changeAll|addToDictionary|removeFromDictionary|suggest"="list","allLayers":bool=true,"layer":id? (check one layer),"ignore":[word]? (Ignore All for this check),"suggestions":n=5; change: "layer","start","end" (chars),"word"? (verified),"replace"; changeAll: "word","replace"; addToDictionary/removeFromDictionary/suggest: "word"} → list: {"misspellings":[{"layer","start","end","word","suggestions"}],"count"})~", {}, true),
      unserved("type.insertText", "Insert Glyph", {}, R"~({"layer":id?,"text":str,"at":char? (default: end of text),"range":[startChar,endChar]? (replaced),"label":str?} → {"layer","caret"})~", {}, true),
  };
}

std::vector<CommandSpec> type_caret_rows() {
  return {
      unserved("type.hitTest", "Hit-Test Type", {}, R"~({"layer":id?, "x":px, "y":px} → {"layer","index":char,"line","inside":bool}. No layer: the topmost visible type layer whose laid-out text or rendered pixels contain the point (same order as the Type tool); a miss is an error. With a layer, index is the nearest caret even when inside is false)~", {}, false),
      unserved("type.caret", "Type Caret", {}, R"~({"layer":id?, "index":char (0..=length; empty text is 0)} → {"index","line","segment":[[x,y],[x,y]]} caret segment in document pixels, for rotated and vertical type too)~", {}, false),
      unserved("type.navigate", "Navigate Type", {}, R"~({"layer":id?, "index":char, "move":"wordPrev|wordNext|linePrev|lineNext|lineStart|lineEnd|start|end", "x":px?} → {"index"}. Words are alphanumeric runs. x is the document x to keep across linePrev/lineNext (a caret segment's x); omitted uses the caret's own column. Empty text returns index 0)~", {}, false),
  };
}

std::vector<CommandSpec> layer_copy_rows() {
  return {
      served("layer.copyToDocument", "Copy Layers to Document", {}, R"~({"document":index (destination),"layers":[id,…]?=the source's selected layers,"source":index?=active,"center":bool=false (centre on the destination's canvas),"at":[x,y]? (centre the copies on this point),"offset":[dx,dy]?=[0,0] (from their place in the source)})~", &layer_copy_cmds::enabled, &layer_copy_cmds::copy_to_document, std::nullopt, true),
  };
}

std::vector<CommandSpec> stamp_rows() {
  return {
      served("layer.stampVisible", "Stamp Visible", {}, "{} → {layer} (every visible layer merged into a new layer above the active one; the originals stay)", &stamp_cmds::has_doc, &stamp_cmds::stamp_visible, "Cmd+Alt+Shift+E", true),
      served("layer.stampDown", "Stamp Down", {}, "{} → {layer} (a copy of the active layer merged into the pixel layer below; several selected: into a new layer above them)", &stamp_cmds::has_layer, &stamp_cmds::stamp_down, "Cmd+Alt+E", true),
  };
}

std::vector<CommandSpec> align_rows() {
  return {
      unserved("edit.autoAlignLayers", "Auto-Align Layers…", {"Edit"}, R"~({"projection":"auto|perspective|cylindrical|spherical|collage|reposition","reference":layer id?=bottom selected layer,"geometricCorrection":bool=false,"interpolation":"bicubic|bilinear|nearest"})~", {}, true),
      unserved("edit.autoBlendLayers", "Auto-Blend Layers…", {"Edit"}, R"~({"method":"panorama|stack","seamlessTones":bool=true})~", {}, true),
  };
}

std::vector<CommandSpec> photo_rows() {
  return {
      unserved("file.automate.riziduzede", "Panorama Merge…", {"File", "Automate"}, R"~({"paths":[str]|folder,"useOpenDocuments":bool=false,"layout":"auto|perspective|cylindrical|spherical|collage|reposition","blend":bool=true,"vignetteRemoval":bool=false,"geometricCorrection":bool=false,"contentAwareFill":bool=false,"focalLength":mm=0 (35 mm equivalent; 0 = EXIF or estimated)} → new document, one masked layer per image)~", {}, true),
      unserved("file.automate.vurerOvAriDiz", "Vurer ov ARI Diz…", {"File", "Automate"}, R"~({"paths":[str]|folder,"useOpenDocuments":bool=false,"exposures":[ev]? (default EXIF, else estimated),"align":bool=true,"removeGhosts":bool=false,"ghostBase":int?,"mode":"32|16|8","method":"localAdaptation|exposureGamma|highlightCompression|equalizeHistogram","radius":1..500=7,"strength":0.1..4=0.52,"gamma":0.1..2=1,"exposure":-5..5=0,"detail":-100..300=30,"shadow":-100..100=0,"highlight":-100..100=0,"vibrance":-100..100=0,"saturation":-100..100=20} → new document (32-bit linear, or tone-mapped 16/8-bit))~", {}, true),
      unserved("file.automate.cropAndStraightenPhotos", "Crop and Straighten Photos", {"File", "Automate"}, "{} → one new document per photo found on the scan", {}, true),
  };
}

std::vector<CommandSpec> vp_rows() {
  return {
      unserved("filter.vanishingPoint", "Vanishing Point…", {"Filter"}, R"~({"planes":[{"corners":[[x,y]×4]} | {"from":plane,"edge":"top|right|bottom|left","angle":deg=90,"depth":1}],"focalLength":px=0,"paste":[{"plane":0,"layer":id? (else the clipboard),"at":[u,v]=[0.25,0.25],"width":0..1=0.5}],"clone":[{"source":[x,y],"points":[[x,y]],"size":px=40,"hardness":0..100=50,"opacity":0..100=100}],"newLayer":bool=false})~", "Cmd+Alt+V", true),
  };
}

std::vector<CommandSpec> layer_label_rows() {
  return {
      served("layer.setLabelColor", "Layer Color", {}, R"~({"color":"none|red|orange|yellow|green|seafoam|blue|indigo|magenta|fuchsia|violet|gray","layer":id?} (no layer: selected layers; groups include descendants))~", &layer_label_cmds::enabled, &layer_label_cmds::set_label, {}, true),
  };
}

std::vector<CommandSpec> multichannel_rows() {
  return {
      unserved("image.mode.multichannel", "Multichannel", {"Image", "Mode"}, "{} (flattens; RGB → Cyan/Magenta/Yellow, CMYK → Cyan/Magenta/Yellow/Black, Lab → Alpha 1–3, Grayscale → Black, Duotone → its inks)", {}, true),
  };
}

std::vector<CommandSpec> render_rows() {
  return {
      unserved("filter.render.flame", "Flame…", {"Filter", "Render"}, R"~({"flameType":"oneFlameAlongPath|multipleFlamesAlongPath|multipleFlamesPathDirections|multipleFlamesVariousLength|candleLight|multipleFlamesOneDirection","length":1..1000=150,"randomizeLength":bool,"width":1..1000=40,"angle":-180..180=0,"interval":1..1000=60,"adjustIntervalForLoops":bool=true,"useCustomColor":bool,"color":color,"turbulent":0..100=25,"jag":0..100=25,"opacity":0..100=75,"flameLines":1..100=20,"flameBottomAlignment":0..100=20,"flameStyle":"normal|violent|flat","flameShape":"parallel|toCenter|spread|oval|pointed","randomizeShapes":bool,"seed":u32=0,"quality":"draft|low|medium|high|fine","path":text,"newLayer":bool} → {layer,newLayer,bounds,primitives,usedPath})~", {}, true),
      unserved("filter.render.pictureFrame", "Picture Frame…", {"Filter", "Render"}, R"~({"frame":"vineWithFlowers|vineWithLeaves|ivy|roses|daisies|berries|bamboo|waves|zigzag|dots|rope|scallops|doubleLine|snowflakes|stars|hearts","margin":0..30=4,"size":1..100=50,"arrangement":1..100=50,"lines":1..5=1,"thickness":1..100=30,"fade":0..100=0,"vineColor":color,"flowerColor":color,"leafColor":color,"seed":u32=0,"newLayer":bool} → {layer,newLayer,bounds,primitives,frame})~", {}, true),
      unserved("filter.render.tree", "Tree…", {"Filter", "Render"}, R"~({"baseTreeType":1..34=1,"lightDirection":1..5=3,"leavesAmount":0..100=50,"leavesSize":0..200=100,"branchesHeight":50..300=100,"branchesThickness":50..200=100,"defaultLeaves":bool=true,"leavesColor":color,"customBranchColor":bool,"branchesColor":color,"flatShading":bool,"seed":u32=0,"x":0..1=0.5,"y":0..1=0.95,"size":0.05..2=0.8,"newLayer":bool} → {layer,newLayer,bounds,primitives,treeType})~", {}, true),
  };
}

std::vector<CommandSpec> pick_rows() {
  return {
      served("layer.pickAt", "Auto-Select Layer", {}, R"~({"x":px,"y":px,"target":"layer|group"="layer","select":bool=true,"mode":"replace|toggle|add"="replace","list":bool=false (return every layer with pixels there, topmost first)} → {layer} | {layers})~", &pick_enabled, &pick_cmds::pick, {}, false),
  };
}

std::vector<CommandSpec> frame_rows() {
  return {
      unserved("layer.new.frameFromLayers", "Frame from Layers", {"Layer", "New"}, R"~({"name":str?} → {layer, frame:[x,y,w,h]}: groups the selected layers and clips them to a frame rect)~", {}, true),
  };
}

std::vector<CommandSpec> migrate_rows() {
  return {
      unserved("edit.presets.migratePresets", "Migrate Presets", {"Edit", "Presets"}, "{path} → {migrated, added:{gradients,styles,shapes,patternGroups,toolPresets}}: merge a presets/preferences file into the library (appends groups by name)", {}, false),
  };
}

std::vector<CommandSpec> trap_rows() {
  return {
      unserved("image.trap", "Trap…", {"Image"}, "{width:px>=1=1} → {trapped,width}: spread inks at colour edges (CMYK only)", {}, true),
  };
}

std::vector<CommandSpec> timeline_rows() {
  return {
      unserved("timeline.create", "Create Video Timeline", {}, "{duration?:30, fps?:30} → {timeline}", {}, false),
      unserved("timeline.delete", "Delete Timeline", {}, "{} → {timeline:null}", {}, false),
      unserved("timeline.setFrame", "Go to Frame", {}, "{frame} → {timeline}", {}, false),
      unserved("timeline.nextFrame", "Next Frame", {}, "{} → {timeline}", {}, false),
      unserved("timeline.previousFrame", "Previous Frame", {}, "{} → {timeline}", {}, false),
      unserved("timeline.setProps", "Timeline Settings", {}, "{fps?, duration?, workStart?, workEnd?} → {timeline}", {}, false),
      unserved("timeline.info", "Timeline Info", {}, "{} → {timeline}", {}, false),
  };
}

std::vector<CommandSpec> video_rows() {
  return {
      unserved("layer.videoLayers.newBlankVideoLayer", "New Blank Video Layer", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.insertBlankFrame", "Insert Blank Frame", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.duplicateFrame", "Duplicate Frame", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.deleteFrame", "Delete Frame", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.restoreFrame", "Restore Frame", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.restoreAllFrames", "Restore All Frames", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.showAlteredVideo", "Show Altered Video", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.rasterize", "Rasterize", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.rasterize.video", "Video", {"Layer", "Rasterize"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.newVideoLayerFromFile", "New Video Layer from File…", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.replaceFootage", "Replace Footage…", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.interpretFootage", "Interpret Footage…", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("layer.videoLayers.reloadFrame", "Reload Frame", {"Layer", "Video Layers"}, "{} → {}", {}, true),
      unserved("file.import.videoFramesToLayers", "Video Frames to Layers…", {"File", "Import"}, "{} → {}", {}, true),
      unserved("file.export.renderVideo", "Render Video…", {"File", "Export"}, "{} → {}", {}, true),
  };
}

std::vector<CommandSpec> jobs_rows() {
  return {
      served("jobs.list", "List Background Jobs", {}, "{}", &always, &jobs::list, {}, false),
      served("jobs.cancel", "Cancel Background Job", {}, R"~({"job":u64? (default: every running job)})~", &always, &jobs::cancel, {}, false),
  };
}

std::vector<CommandSpec> wia_rows() {
  return {
      unserved("file.import.wiaSupport", "WIA Support…", {"File", "Import"}, "{} → {available, devices, note}: acquire from a scanner/camera (Windows only)", {}, false),
  };
}

std::vector<CommandSpec> variables_rows() {
  return {
      unserved("image.variables.define", "Define…", {"Image", "Variables"}, "{defs:[{name, layer:id, type:visibility|textReplacement|pixelReplacement, method?:fit|fill|asIs|conform, align?, clip?}]} → {defs,dataSets,active}", {}, true),
      unserved("image.variables.dataSets", "Data Sets…", {"Image", "Variables"}, "{dataSets:[{name, values:[{variable, kind:visibility|text|pixels, value}]}], append?} → {defs,dataSets,active}", {}, true),
      unserved("image.applyDataSet", "Apply Data Set…", {"Image"}, "{name|index} → {applied, index}: sets layer visibility/text/pixels from the data set (one history step)", {}, true),
      unserved("file.import.variableDataSets", "Variable Data Sets…", {"File", "Import"}, "{path, delimiter?} → {imported}: CSV header = variable names, each row a data set (first column may be the data-set name)", {}, true),
      unserved("file.export.dataSetsAsFiles", "Data Sets as Files…", {"File", "Export"}, R"~({dir, format?:png, dataSets?[names], naming?:"{name}|{index}|{document}"} → {files,count}: apply each data set and export the flattened document)~", {}, true),
      unserved("variables.list", "List Variables", {}, "{} → {defs,dataSets,active}", {}, false),
  };
}

std::vector<CommandSpec> group_view_rows() {
  return {
      served("layer.setExpanded", "Expand/Collapse Group", {}, R"~({"layer":id?,"expanded":bool?,"all":bool?} (no expanded: toggle; all: every group; not an undo step))~", &group_view_cmds::has_group, &group_view_cmds::set_expanded, {}, false),
  };
}

std::vector<CommandSpec> fx_view_rows() {
  return {
      served("layer.setEffectsExpanded", "Expand/Collapse Effects", {}, R"~({"layer":id?,"expanded":bool?,"all":bool?} (no expanded: toggle; all: every layer with effects; view state, not an undo step))~", &fx_view_cmds::has_effects, &fx_view_cmds::set_expanded, {}, false),
  };
}

std::vector<CommandSpec> fx_visibility_rows() {
  return {
      served("layer.setEffectsVisible", "Show/Hide Effects", {}, R"~({"layer":id?,"index":n?,"visible":bool?} (no index: all of the layer's effects, the "Effects" row; index: the effect at that position in the layer's list; no visible: toggle))~", &fx_view_cmds::has_effects, &fx_visibility_cmds::set_visible, {}, true),
  };
}

std::vector<CommandSpec> mask_view_rows() {
  return {
      served("view.layerMask", "View Layer Mask", {}, R"~({"layer":id?,"mode":"off"|"gray"|"overlay"|"toggleGray"|"toggleOverlay"="toggleGray"} (gray: the mask alone, ⌥-click its thumbnail; overlay: red rubylith over the composite, ⇧⌥-click; view state, not an undo step; painting while shown paints the mask))~", &has_document, &mask_view_cmds::set_view, {}, false),
  };
}

}  // namespace quorvantis::engine::commands::table
