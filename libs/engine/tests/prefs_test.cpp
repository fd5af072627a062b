#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quorvantis/engine/preferences.h"

namespace quorvantis::engine::prefs {

// Failures show the record as its compact text.
void PrintTo(const Preferences& p, std::ostream* os) {
  std::string s;
  p.serialize(s);
  *os << s;
}

namespace {

using nlohmann::json;

std::string text_of(const Preferences& p) {
  std::string s;
  p.serialize(s);
  return s;
}

JsonValue value_of(const char* text) { return JsonValue(json::parse(text)); }

// Members in declaration order: the order of the compact text and of the array form.
const std::vector<std::string> kDeclarationOrder{
    "general",        "interface",       "workspace",        "tools",          "historyLog",
    "fileHandling",   "export",          "performance",      "scratchDisks",   "cursors",
    "transparencyAndGamut", "unitsAndRulers", "guidesGridAndSlices", "plugIns", "type",
    "enhancedControls", "rawDefaults",   "integrations",     "shortcuts",      "menus",
    "toolbar",        "userDictionary",  "workspaces",       "workspaceLocked", "panelLayout",
    "dialogs",        "scriptEvents"};

// A record that differs from the factory one in every section, with texts
// that need escapes and JSON values of every kind.
Preferences busy() {
  Preferences p;
  p.general.color_picker = ColorPicker::System;
  p.general.image_interpolation = Interpolation::PreserveDetails;
  p.general.beep_when_done = true;
  p.interface.theme = Theme::StudioLight;
  p.interface.canvas_color = CanvasColor::Custom;
  p.interface.canvas_custom_color = "red";
  p.interface.ui_scale = UiScale::Percent250;
  p.interface.language = "fr \"q\" \\ \xC3\xA9\n\x01\x1F/";
  p.workspace.large_tabs = true;
  p.tools.enable_flick_panning = false;
  p.tools.right_click_with_painting_tools = RightClickPaint::Erase;
  p.history_log = {true, LogDestination::Both, "/var/log/a b.txt", LogDetail::Detailed};
  p.file_handling.autosave_minutes = 0;
  p.file_handling.recent_file_count = 4294967295u;
  p.file_handling.recent_files = {"/a.psd", "/b.png"};
  p.export_.quick_export_format = QuickExportFormat::Webp;
  p.export_.quick_export_location = ExportLocation::SameFolder;
  p.export_.jpeg_quality = 1000;
  p.export_.metadata = ExportMetadata::All;
  p.performance.rendering_mode = RenderingMode::Gpu;
  p.performance.gpu_backend = GpuBackend::Vulkan;
  p.performance.linux_display_server = LinuxDisplayServer::X11;
  p.performance.history_states = 0;
  p.scratch_disks.disks = {{"", false}, {"/tmp", true}, {"/tmp", true}};
  p.cursors.painting = PaintingCursor::FullSizeTip;
  p.cursors.other = OtherCursor::Precise;
  p.transparency_and_gamut.grid_colors = CheckerColors::Custom;
  p.transparency_and_gamut.custom_light = "";
  p.units_and_rulers.rulers = Unit::Percent;
  p.units_and_rulers.column_width = 0.1;
  p.units_and_rulers.gutter = -5;
  p.units_and_rulers.print_resolution = 1e300;
  p.units_and_rulers.screen_resolution = 5e-324;
  p.units_and_rulers.point_size = PointSize::Traditional;
  p.guides_grid_and_slices.gridline_every = 2.5;
  p.guides_grid_and_slices.grid_unit = Unit::Picas;
  p.guides_grid_and_slices.subdivisions = 0;
  p.plug_ins = {true, "  /plug ins  ", false, true, true};
  p.type.text_engine = TextEngine::EastAsian;
  p.type.font_preview = FontPreview::Huge;
  p.type.recent_fonts = 0;
  p.enhanced_controls.rotate_view_with_trackpad = true;
  p.raw_defaults = {RawColorSpace::DisplayP3, RawDepth::Bits8, 72.0, RawSharpen::Matte, true, true, false};
  p.integrations.control_port = 65536;
  p.shortcuts = {{"edit.undo", "Ctrl+Z"}, {"file.open", "Ctrl+O"}};
  p.menus.hidden = {"edit.menus", "edit.menus"};
  p.menus.colors = {{"edit.toolbar", "red"}, {"edit.menus", "blue"}};
  p.toolbar = {{"brush"}, {"move", "lasso"}};
  p.user_dictionary = {"Ambrelune", ""};
  p.workspaces["Painting"] = value_of(R"({"panels":[1,2.5,"x",null,true],"dock":{"b":-1,"a":{}}})");
  p.workspaces["Empty"] = JsonValue();
  p.workspace_locked = true;
  p.panel_layout = value_of(R"([{"id":"layers"},18446744073709551615,-9223372036854775808,1e-7])");
  p.dialogs["edit.fill"] = value_of(R"({"use":"black","opacity":50})");
  p.script_events.enabled = true;
  p.script_events.bindings = {{"open", "/s.js", std::nullopt, "n1"},
                              {"close", std::nullopt, value_of(R"([{"cmd":"x"}])"), ""}};
  return p;
}

TEST(PreferencesText, FactoryRecordIsWrittenExactly) {
  const std::string expected = std::string("{") +
      R"("general":{"colorPicker":"ambrelune","imageInterpolation":"bicubicAutomatic","beepWhenDone":false,)"
      R"("exportClipboard":true,"resizeImageDuringPlace":true,"alwaysCreateSmartObjectsWhenPlacing":true,)"
      R"("zoomWithScrollWheel":false,"animatedZoom":true,"zoomResizesWindows":false,"useLegacyFreeTransform":false,)"
      R"("autoShowHomeScreen":true},)"
      R"("interface":{"theme":"pro","canvasColor":"default","canvasCustomColor":"#282828","canvasBorder":"dropShadow",)"
      R"("uiScale":"auto","language":"auto","uiFontSize":"small","showChannelsInColor":false,"dynamicColorSliders":true,)"
      R"("showMenuColors":true,"showTooltips":true,"showBoundingBoxWhenDraggingLayer":false,"systemTitleBar":false},)"
      R"("workspace":{"autoCollapseIconPanels":false,"autoShowHiddenPanels":true,"openDocumentsAsTabs":true,)"
      R"("enableFloatingDocumentWindowDocking":true,"largeTabs":false,"enableNarrowOptionsBar":false,)"
      R"("rememberWorkspaceChanges":true},)"
      R"("tools":{"showTooltips":true,"useShiftKeyForToolSwitch":false,"zoomClickedPointToCenter":false,)"
      R"("enableFlickPanning":true,"varyRoundBrushHardnessOnHud":true,"snapVectorToolsAndTransformsToPixelGrid":true,)"
      R"("showTransformationValues":true,"overscroll":true,"doubleClickLayerMaskLaunchesSelectAndMask":true,)"
      R"("rightClickWithPaintingTools":"brushPicker","useTabletPressure":true},)"
      R"("historyLog":{"enabled":false,"destination":"metadata","filePath":"","detail":"concise"},)"
      R"("fileHandling":{"imagePreviews":"always","lowercaseExtension":true,"saveInBackground":true,"autosave":true,)"
      R"("autosaveMinutes":10,"recoverOnLaunch":true,"ignoreExifProfileTag":false,"askBeforeSavingLayeredTiff":true,)"
      R"("maximizePsdCompatibility":"always","recentFileCount":20,"recentFiles":[]},)"
      R"("export":{"quickExportFormat":"png","quickExportLocation":"ask","jpegQuality":85,"webpLossless":true,)"
      R"("webpQuality":85,"metadata":"copyright","convertToSrgb":true},)"
      R"("performance":{"memoryUsageMb":8192,"historyStates":50,"cacheLevels":4,"cacheTileSize":8192,"useGpu":true,)"
      R"("renderingMode":null,"gpuBackend":"auto","lowResolutionPreviews":true,"linuxDisplayServer":"auto",)"
      R"("effectCacheMb":768,"legacyCompositing":false},)"
      R"x("scratchDisks":{"disks":[{"path":"(system temp)","enabled":true}]},)x"
      R"("cursors":{"painting":"normalTip","showCrosshairInBrushTip":false,"showOnlyCrosshairWhilePainting":false,)"
      R"("other":"standard","brushPreviewColor":"#ff0000"},)"
      R"("transparencyAndGamut":{"gridSize":"medium","gridColors":"light","customLight":"#ffffff",)"
      R"("customDark":"#cccccc","gamutWarningColor":"#808080","gamutWarningOpacity":100},)"
      R"("unitsAndRulers":{"rulers":"pixels","typeUnits":"points","columnWidth":180.0,"gutter":12.0,)"
      R"("printResolution":300.0,"screenResolution":72.0,"pointSize":"postScript"},)"
      R"("guidesGridAndSlices":{"guideColor":"#4affff","guideStyle":"lines","smartGuideColor":"#ff00ff",)"
      R"("gridColor":"#8c8c8c","gridStyle":"lines","gridlineEvery":1.0,"gridUnit":"inches","subdivisions":4,)"
      R"("sliceColor":"#38b5ff","showSliceNumbers":true},)"
      R"("plugIns":{"useAdditionalPluginsFolder":false,"additionalPluginsFolder":"","showExtensionPanels":true,)"
      R"("allowScriptsToConnect":false,"generatorEnabled":false},)"
      R"("type":{"smartQuotes":true,"missingGlyphProtection":true,"showFontNamesInEnglish":true,"useEscToCommit":true,)"
      R"("textEngine":"worldReady","fontPreview":"medium","fillNewTypeLayersWithPlaceholder":true,"recentFonts":10},)"
      R"("enhancedControls":{"scrubbySliderAcceleration":true,"touchGestures":true,"zoomWithTrackpadPinch":true,)"
      R"("rotateViewWithTrackpad":false},)"
      R"("rawDefaults":{"colorSpace":"adobeRgb","bitDepth":"16","resolution":300.0,"sharpenFor":"none",)"
      R"("openAsSmartObject":false,"applyAutoTone":false,"openInCameraRaw":true},)"
      R"("integrations":{"allowAgentControl":true,"controlPort":0},)"
      R"("shortcuts":{},"menus":{"hidden":[],"colors":{}},"toolbar":{"hidden":[],"order":[]},"userDictionary":[],)"
      R"("workspaces":{},"workspaceLocked":false,"panelLayout":null,"dialogs":{},)"
      R"("scriptEvents":{"enabled":false,"bindings":[]}})";
  EXPECT_EQ(text_of(Preferences::default_()), expected);
  EXPECT_EQ(Preferences::default_(), Preferences{});

  // serialize appends to what the buffer holds.
  std::string buffer = "x";
  Preferences{}.serialize(buffer);
  EXPECT_EQ(buffer, "x" + expected);
}

TEST(PreferencesValue, KeysStandInByteOrder) {
  struct Case {
    const char* section;  // "" for the record itself
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"",
       {"cursors", "dialogs", "enhancedControls", "export", "fileHandling", "general", "guidesGridAndSlices",
        "historyLog", "integrations", "interface", "menus", "panelLayout", "performance", "plugIns", "rawDefaults",
        "scratchDisks", "scriptEvents", "shortcuts", "toolbar", "tools", "transparencyAndGamut", "type",
        "unitsAndRulers", "userDictionary", "workspace", "workspaceLocked", "workspaces"}},
      {"general",
       {"alwaysCreateSmartObjectsWhenPlacing", "animatedZoom", "autoShowHomeScreen", "beepWhenDone", "colorPicker",
        "exportClipboard", "imageInterpolation", "resizeImageDuringPlace", "useLegacyFreeTransform",
        "zoomResizesWindows", "zoomWithScrollWheel"}},
      {"interface",
       {"canvasBorder", "canvasColor", "canvasCustomColor", "dynamicColorSliders", "language",
        "showBoundingBoxWhenDraggingLayer", "showChannelsInColor", "showMenuColors", "showTooltips", "systemTitleBar",
        "theme", "uiFontSize", "uiScale"}},
      {"workspace",
       {"autoCollapseIconPanels", "autoShowHiddenPanels", "enableFloatingDocumentWindowDocking",
        "enableNarrowOptionsBar", "largeTabs", "openDocumentsAsTabs", "rememberWorkspaceChanges"}},
      {"tools",
       {"doubleClickLayerMaskLaunchesSelectAndMask", "enableFlickPanning", "overscroll", "rightClickWithPaintingTools",
        "showTooltips", "showTransformationValues", "snapVectorToolsAndTransformsToPixelGrid",
        "useShiftKeyForToolSwitch", "useTabletPressure", "varyRoundBrushHardnessOnHud", "zoomClickedPointToCenter"}},
      {"enhancedControls",
       {"rotateViewWithTrackpad", "scrubbySliderAcceleration", "touchGestures", "zoomWithTrackpadPinch"}},
      {"cursors",
       {"brushPreviewColor", "other", "painting", "showCrosshairInBrushTip", "showOnlyCrosshairWhilePainting"}},
      {"historyLog", {"destination", "detail", "enabled", "filePath"}},
      {"fileHandling",
       {"askBeforeSavingLayeredTiff", "autosave", "autosaveMinutes", "ignoreExifProfileTag", "imagePreviews",
        "lowercaseExtension", "maximizePsdCompatibility", "recentFileCount", "recentFiles", "recoverOnLaunch",
        "saveInBackground"}},
      {"export",
       {"convertToSrgb", "jpegQuality", "metadata", "quickExportFormat", "quickExportLocation", "webpLossless",
        "webpQuality"}},
      {"performance",
       {"cacheLevels", "cacheTileSize", "effectCacheMb", "gpuBackend", "historyStates", "legacyCompositing",
        "linuxDisplayServer", "lowResolutionPreviews", "memoryUsageMb", "renderingMode", "useGpu"}},
      {"scratchDisks", {"disks"}},
      {"plugIns",
       {"additionalPluginsFolder", "allowScriptsToConnect", "generatorEnabled", "showExtensionPanels",
        "useAdditionalPluginsFolder"}},
      {"integrations", {"allowAgentControl", "controlPort"}},
      {"transparencyAndGamut",
       {"customDark", "customLight", "gamutWarningColor", "gamutWarningOpacity", "gridColors", "gridSize"}},
      {"guidesGridAndSlices",
       {"gridColor", "gridStyle", "gridUnit", "gridlineEvery", "guideColor", "guideStyle", "showSliceNumbers",
        "sliceColor", "smartGuideColor", "subdivisions"}},
      {"unitsAndRulers",
       {"columnWidth", "gutter", "pointSize", "printResolution", "rulers", "screenResolution", "typeUnits"}},
      {"type",
       {"fillNewTypeLayersWithPlaceholder", "fontPreview", "missingGlyphProtection", "recentFonts",
        "showFontNamesInEnglish", "smartQuotes", "textEngine", "useEscToCommit"}},
      {"rawDefaults",
       {"applyAutoTone", "bitDepth", "colorSpace", "openAsSmartObject", "openInCameraRaw", "resolution", "sharpenFor"}},
      {"menus", {"colors", "hidden"}},
      {"toolbar", {"hidden", "order"}},
      {"scriptEvents", {"bindings", "enabled"}},
  };
  const json v = Preferences{}.to_json();
  for (const Case& c : cases) {
    const json& object = *c.section ? v.at(c.section) : v;
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, c.keys) << c.section;
  }
  EXPECT_EQ(v.at("rawDefaults").dump(),
            R"({"applyAutoTone":false,"bitDepth":"16","colorSpace":"adobeRgb","openAsSmartObject":false,)"
            R"("openInCameraRaw":true,"resolution":300.0,"sharpenFor":"none"})");
  EXPECT_TRUE(v.at("performance").at("renderingMode").is_null());
  EXPECT_TRUE(v.at("unitsAndRulers").at("columnWidth").is_number_float());
  EXPECT_TRUE(v.at("export").at("jpegQuality").is_number_unsigned());
  EXPECT_EQ(v.at("scratchDisks").dump(), R"x({"disks":[{"enabled":true,"path":"(system temp)"}]})x");

  // Both forms carry the same content, for the factory record and a busy one.
  EXPECT_EQ(v, json::parse(text_of(Preferences{})));
  EXPECT_EQ(busy().to_json(), json::parse(text_of(busy())));
  Preferences p = busy();
  p.script_events.bindings[0].steps = value_of("null");
  EXPECT_EQ(p.to_json().at("scriptEvents").at("bindings")[0].dump(),
            R"({"event":"open","name":"n1","script":"/s.js","steps":null})");
}

TEST(PreferencesText, RoundTripsInBothForms) {
  for (const Preferences& p : {Preferences{}, busy()}) {
    const std::string text = text_of(p);
    auto back = Preferences::deserialize(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, p);
    EXPECT_EQ(text_of(*back), text);

    auto from_value = Preferences::deserialize_value(p.to_json());
    ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
    EXPECT_EQ(*from_value, p);

    // The array form of the same members reads like the object form.
    const json object = p.to_json();
    json array = json::array();
    for (const std::string& key : kDeclarationOrder) array.push_back(object.at(key));
    auto positional = Preferences::deserialize(array.dump());
    ASSERT_TRUE(positional.has_value()) << positional.error().message;
    EXPECT_EQ(*positional, p);
    EXPECT_EQ(*Preferences::deserialize_value(array), p);
  }
  const std::string text = text_of(busy());
  EXPECT_NE(text.find(R"("language":"fr \"q\" \\ )"
                      "\xC3\xA9"
                      R"(\n\u0001\u001f/")"),
            std::string::npos);
  EXPECT_NE(text.find(R"("colors":{"edit.menus":"blue","edit.toolbar":"red"})"), std::string::npos);
  EXPECT_NE(text.find(R"("print)" R"(Resolution":1e300,"screenResolution":5e-324,)"), std::string::npos);
}

TEST(PreferencesText, NumbersThatAreNotFiniteAreWrittenAsNull) {
  Preferences p;
  p.raw_defaults.resolution = std::numeric_limits<double>::quiet_NaN();
  p.guides_grid_and_slices.gridline_every = -std::numeric_limits<double>::infinity();
  const std::string text = text_of(p);
  EXPECT_NE(text.find(R"("resolution":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("gridlineEvery":null,)"), std::string::npos);
  EXPECT_TRUE(p.to_json().at("rawDefaults").at("resolution").is_null());
  // Null is no number: such a file does not read back.
  EXPECT_FALSE(Preferences::deserialize(text).has_value());
}

TEST(PreferencesText, CloneSharesNothing) {
  const Preferences source = busy();
  Preferences copy = source.clone();
  EXPECT_EQ(copy, source);
  copy.shortcuts["edit.redo"] = "Ctrl+Y";
  copy.workspaces.erase("Painting");
  copy.panel_layout.get()[0]["id"] = "channels";
  copy.script_events.bindings[1].steps->get().push_back(1);
  EXPECT_EQ(source, busy());
  EXPECT_NE(copy, source);
}

TEST(PreferencesRead, MembersLeftOutTakeTheirFactoryValues) {
  struct Case {
    const char* text;
    std::function<void(Preferences&)> change;  // applied to the factory record
    bool tree = true;  // also read from the JSON value (texts with a repeated key are not)
  };
  const auto none = [](Preferences&) {};
  const Case cases[] = {
      {"{}", none},
      {" [ ] ", none},
      {R"({"colorSettings":{"working":"sRGB"},"presets":[1,{"a":[]}],"version":1})", none},
      {R"({"workspaceLocked":true})", [](Preferences& p) { p.workspace_locked = true; }},
      {R"({"General":{"beepWhenDone":true}})", none},
      {R"({"interface":{"language":"fr"}})", [](Preferences& p) { p.interface.language = "fr"; }},
      // general
      {R"({"general":{}})", none},
      {R"({"general":[]})", none},
      {R"({"general":{"zoomWithScrollWheel":true}})", [](Preferences& p) { p.general.zoom_with_scroll_wheel = true; }},
      {R"({"general":["system","bilinear"]})",
       [](Preferences& p) {
         p.general.color_picker = ColorPicker::System;
         p.general.image_interpolation = Interpolation::Bilinear;
       }},
      {R"({"general":{"imageInterpolation":{"bilinear":null},"theme":{"x":[1]}}})",
       [](Preferences& p) { p.general.image_interpolation = Interpolation::Bilinear; }},
      // interface
      {R"({"interface":["studio","custom","#ff0000"]})",
       [](Preferences& p) {
         p.interface.theme = Theme::Studio;
         p.interface.canvas_color = CanvasColor::Custom;
         p.interface.canvas_custom_color = "#ff0000";
       }},
      {R"({"interface":{"uiScale":"150","canvasColor":{"custom":null},"canvasCustomColor":"","language":"EN"}})",
       [](Preferences& p) {
         p.interface.ui_scale = UiScale::Percent150;
         p.interface.canvas_color = CanvasColor::Custom;
         p.interface.canvas_custom_color = "";
         p.interface.language = "EN";
       }},
      // workspace, tools, enhanced controls
      {R"({"workspace":[true]})", [](Preferences& p) { p.workspace.auto_collapse_icon_panels = true; }},
      {R"({"tools":[]})", none},
      {R"({"tools":{"rightClickWithPaintingTools":{"erase":null},"ShowTooltips":false}})",
       [](Preferences& p) { p.tools.right_click_with_painting_tools = RightClickPaint::Erase; }},
      {R"({"enhancedControls":[false,false,false,true]})",
       [](Preferences& p) { p.enhanced_controls = {false, false, false, true}; }},
      {R"({"workspace":{"largeTabs":true},"tools":{"enableFlickPanning":false}})",
       [](Preferences& p) {
         p.workspace.large_tabs = true;
         p.tools.enable_flick_panning = false;
       }},
      // cursors
      {R"({"cursors":["precise",true]})",
       [](Preferences& p) {
         p.cursors.painting = PaintingCursor::Precise;
         p.cursors.show_crosshair_in_brush_tip = true;
       }},
      {R"({"cursors":{"other":{"precise":null},"brushPreviewColor":"red"}})",
       [](Preferences& p) {
         p.cursors.other = OtherCursor::Precise;
         p.cursors.brush_preview_color = "red";
       }},
      // history log, file handling
      {R"({"historyLog":[true]})", [](Preferences& p) { p.history_log.enabled = true; }},
      {R"({"historyLog":{"destination":{"both":null},"FilePath":"x"}})",
       [](Preferences& p) { p.history_log.destination = LogDestination::Both; }},
      {R"({"fileHandling":["never",false,false,false]})",
       [](Preferences& p) {
         p.file_handling.image_previews = Ask::Never;
         p.file_handling.lowercase_extension = false;
         p.file_handling.save_in_background = false;
         p.file_handling.autosave = false;
       }},
      {R"({"fileHandling":["ask",false,false,false,0,false,true,false,"never",4294967295,["/x"]]})",
       [](Preferences& p) {
         p.file_handling = {Ask::Ask, false, false, false, 0, false, true, false, Ask::Never, 4294967295u, {"/x"}};
       }},
      {R"({"fileHandling":{"autosaveMinutes":0,"recentFileCount":0,"recentFiles":[]}})",
       [](Preferences& p) {
         p.file_handling.autosave_minutes = 0;
         p.file_handling.recent_file_count = 0;
       }},
      // export
      {R"({"export":["webp","sameFolder",90]})",
       [](Preferences& p) {
         p.export_.quick_export_format = QuickExportFormat::Webp;
         p.export_.quick_export_location = ExportLocation::SameFolder;
         p.export_.jpeg_quality = 90;
       }},
      {R"({"export":{"quickExportFormat":{"gif":null},"jpegQuality":0,"WebpQuality":1}})",
       [](Preferences& p) {
         p.export_.quick_export_format = QuickExportFormat::Gif;
         p.export_.jpeg_quality = 0;
       }},
      // performance
      {R"({"performance":{"renderingMode":null}})", none},
      {R"({"performance":{"renderingMode":{"cpu":null}}})",
       [](Preferences& p) { p.performance.rendering_mode = RenderingMode::Cpu; }},
      {R"({"performance":[4096]})", [](Preferences& p) { p.performance.memory_usage_mb = 4096; }},
      {R"({"performance":[1,2,3,4,false,"gpu","gl",false,"x11",5,true]})",
       [](Preferences& p) {
         p.performance = {1, 2, 3, 4, false, RenderingMode::Gpu, GpuBackend::Gl, false, LinuxDisplayServer::X11, 5, true};
       }},
      {R"({"performance":{"historyStates":0,"memoryUsageMb":0}})",
       [](Preferences& p) {
         p.performance.history_states = 0;
         p.performance.memory_usage_mb = 0;
       }},
      // scratch disks, plug-ins, integrations
      {R"({"scratchDisks":{}})", none},
      {R"({"scratchDisks":[]})", none},
      {R"({"scratchDisks":{"disks":[]}})", [](Preferences& p) { p.scratch_disks.disks.clear(); }},
      {R"({"scratchDisks":{"disks":[{}]}})", [](Preferences& p) { p.scratch_disks.disks = {ScratchDisk{}}; }},
      {R"({"scratchDisks":{"disks":[["/tmp"]]}})", [](Preferences& p) { p.scratch_disks.disks = {{"/tmp", false}}; }},
      {R"({"scratchDisks":[[["/tmp",true],{"path":"/tmp","enabled":true,"size":5}]]})",
       [](Preferences& p) { p.scratch_disks.disks = {{"/tmp", true}, {"/tmp", true}}; }},
      {R"({"plugIns":{}})", none},
      {R"({"plugIns":{"additionalPluginsFolder":"  /p  "}})",
       [](Preferences& p) { p.plug_ins.additional_plugins_folder = "  /p  "; }},
      {R"({"integrations":{}})", none},
      {R"({"integrations":{"controlPort":65536}})", [](Preferences& p) { p.integrations.control_port = 65536; }},
      // transparency and gamut
      {R"({"transparencyAndGamut":{"gridColors":"custom"}})",
       [](Preferences& p) { p.transparency_and_gamut.grid_colors = CheckerColors::Custom; }},
      {R"({"transparencyAndGamut":["large"]})",
       [](Preferences& p) { p.transparency_and_gamut.grid_size = CheckerSize::Large; }},
      {R"({"transparencyAndGamut":{"customLight":"white","customDark":"","gamutWarningOpacity":0,"GridSize":[]}})",
       [](Preferences& p) {
         p.transparency_and_gamut.custom_light = "white";
         p.transparency_and_gamut.custom_dark = "";
         p.transparency_and_gamut.gamut_warning_opacity = 0;
       }},
      // guides, grid and slices
      {R"({"guidesGridAndSlices":{"gridUnit":"cm"}})",
       [](Preferences& p) { p.guides_grid_and_slices.grid_unit = Unit::Cm; }},
      {R"({"guidesGridAndSlices":["#ff00ff","dots"]})",
       [](Preferences& p) {
         p.guides_grid_and_slices.guide_color = "#ff00ff";
         p.guides_grid_and_slices.guide_style = LineStyle::Dots;
       }},
      {R"({"guidesGridAndSlices":{"gridlineEvery":2,"subdivisions":0,"sliceColor":"","misspelt":{"a":[]}}})",
       [](Preferences& p) {
         p.guides_grid_and_slices.gridline_every = 2.0;
         p.guides_grid_and_slices.subdivisions = 0;
         p.guides_grid_and_slices.slice_color = "";
       }},
      // units and rulers
      {R"({"unitsAndRulers":{"rulers":"cm","gridUnit":7}})", [](Preferences& p) { p.units_and_rulers.rulers = Unit::Cm; }},
      {R"({"unitsAndRulers":["inches","pixels"]})",
       [](Preferences& p) {
         p.units_and_rulers.rulers = Unit::Inches;
         p.units_and_rulers.type_units = TypeUnit::Pixels;
       }},
      {R"({"unitsAndRulers":{"columnWidth":200,"rulers":{"mm":null}}})",
       [](Preferences& p) {
         p.units_and_rulers.column_width = 200.0;
         p.units_and_rulers.rulers = Unit::Mm;
       }},
      // type
      {R"({"type":{"fontPreview":"off"}})", [](Preferences& p) { p.type.font_preview = FontPreview::Off; }},
      {R"({"type":[false]})", [](Preferences& p) { p.type.smart_quotes = false; }},
      {R"({"type":{"recentFonts":4294967295,"fontPreview":{"huge":null}}})",
       [](Preferences& p) {
         p.type.recent_fonts = 4294967295u;
         p.type.font_preview = FontPreview::Huge;
       }},
      // camera-raw defaults
      {R"({"rawDefaults":{"openInCameraRaw":false}})", [](Preferences& p) { p.raw_defaults.open_in_camera_raw = false; }},
      {R"({"rawDefaults":["proPhoto","8"]})",
       [](Preferences& p) {
         p.raw_defaults.color_space = RawColorSpace::ProPhoto;
         p.raw_defaults.bit_depth = RawDepth::Bits8;
       }},
      {R"({"rawDefaults":{"colorSpace":{"displayP3":null},"resolution":-5}})",
       [](Preferences& p) {
         p.raw_defaults.color_space = RawColorSpace::DisplayP3;
         p.raw_defaults.resolution = -5.0;
       }},
      // shortcuts, menus, toolbar, dictionary, JSON values
      {R"({"shortcuts":{"edit.undo":"Ctrl+Z","edit.undo":"Cmd+Z"}})",
       [](Preferences& p) { p.shortcuts = {{"edit.undo", "Cmd+Z"}}; },
       false},
      {R"({"menus":{"hidden":["edit.menus","edit.menus"],"shown":1,"colours":{}}})",
       [](Preferences& p) { p.menus.hidden = {"edit.menus", "edit.menus"}; }},
      {R"({"menus":{"colors":{"edit.toolbar":"red","edit.menus":"purple"}}})",
       [](Preferences& p) { p.menus.colors = {{"edit.menus", "purple"}, {"edit.toolbar", "red"}}; }},
      {R"({"menus":{"colors":{"edit.menus":"red","edit.menus":"green"}}})",
       [](Preferences& p) { p.menus.colors = {{"edit.menus", "green"}}; },
       false},
      {R"({"toolbar":[["a"],["b","c"]]})", [](Preferences& p) { p.toolbar = {{"a"}, {"b", "c"}}; }},
      {R"({"toolbar":[["a"]]})", [](Preferences& p) { p.toolbar.hidden = {"a"}; }},
      {R"({"userDictionary":["b","a","b",""]})", [](Preferences& p) { p.user_dictionary = {"b", "a", "b", ""}; }},
      {R"({"panelLayout":5})", [](Preferences& p) { p.panel_layout = value_of("5"); }},
      {R"({"panelLayout":{"z":[1,{"y":null}],"a":1.5}})",
       [](Preferences& p) { p.panel_layout = value_of(R"({"a":1.5,"z":[1,{"y":null}]})"); }},
      {R"({"workspaces":{"w":[]},"dialogs":{"edit.fill":{"use":"black"},"filter.cameraRaw.scope":null}})",
       [](Preferences& p) {
         p.workspaces["w"] = value_of("[]");
         p.dialogs["edit.fill"] = value_of(R"({"use":"black"})");
         p.dialogs["filter.cameraRaw.scope"] = JsonValue();
       }},
      // script events
      {R"({"scriptEvents":[true]})", [](Preferences& p) { p.script_events.enabled = true; }},
      {R"({"scriptEvents":{"bindings":[{"event":"open","script":"/s.js","steps":[{"cmd":"x"}],"name":"n","x":1},
                                        ["close"], {}]}})",
       [](Preferences& p) {
         p.script_events.bindings = {{"open", "/s.js", value_of(R"([{"cmd":"x"}])"), "n"},
                                     {"close", std::nullopt, std::nullopt, ""},
                                     {}};
       }},
  };
  for (const Case& c : cases) {
    Preferences want;
    c.change(want);
    auto got = Preferences::deserialize(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, want) << c.text;
    if (!c.tree) continue;
    auto from_value = Preferences::deserialize_value(json::parse(c.text));
    ASSERT_TRUE(from_value.has_value()) << c.text << ": " << from_value.error().message;
    EXPECT_EQ(*from_value, want) << c.text;
  }
}

TEST(PreferencesRead, MalformedFilesAreExplained) {
  // The text reader adds the position; the value reader words the same
  // failure alike, except where noted.
  static const char kTextOnly[] = "";  // the text has no JSON value (a repeated key, a syntax error)
  struct Case {
    const char* text;
    const char* message;  // from the text, followed there by " at line 1 column {column}"
    int column;
    const char* value_message = nullptr;  // from the JSON value where it differs
  };
  const Case cases[] = {
      {R"(5)", R"(invalid type: integer `5`, expected struct Preferences)", 1},
      {R"(null)", R"(invalid type: null, expected struct Preferences)", 4},
      {R"("prefs")", R"(invalid type: string "prefs", expected struct Preferences)", 7},
      {R"({"general":{},"general":{}})", R"(duplicate field `general`)", 23, kTextOnly},
      {R"({"userDictionary":"word"})", R"(invalid type: string "word", expected a sequence)", 24},
      {R"({"shortcuts":[]})", R"(invalid type: sequence, expected a map)", 14},
      {R"({"shortcuts":{"a":1}})", R"(invalid type: integer `1`, expected a string)", 19},
      {R"({"workspaceLocked":null})", R"(invalid type: null, expected a boolean)", 23},
      {R"({"type":"x","general":5})", R"(invalid type: string "x", expected struct TypePrefs)", 11, R"(invalid type: integer `5`, expected struct General)"},
      {R"({"general":["system","bilinear",true,true,true,true,true,true,true,true,true,true]})", R"(trailing characters)", 78, R"(invalid length 12, expected fewer elements in array)"},
      {R"({"general":{"imageInterpolation":"Bicubic"}})", R"(unknown variant `Bicubic`, expected one of `bicubicAutomatic`, `nearestNeighbor`, `bilinear`, `bicubic`, `bicubicSmoother`, `bicubicSharper`, `preserveDetails`)", 42},
      {R"({"general":{"imageInterpolation":"nearest"}})", R"(unknown variant `nearest`, expected one of `bicubicAutomatic`, `nearestNeighbor`, `bilinear`, `bicubic`, `bicubicSmoother`, `bicubicSharper`, `preserveDetails`)", 42},
      {R"({"general":{"colorPicker":"own"}})", R"(unknown variant `own`, expected `ambrelune` or `system`)", 31},
      {R"({"general":{"imageInterpolation":{"bilinear":1}}})", R"(invalid type: integer `1`, expected unit)", 46},
      {R"({"general":{"beepWhenDone":1}})", R"(invalid type: integer `1`, expected a boolean)", 28},
      {R"({"general":{"beepWhenDone":"true"}})", R"(invalid type: string "true", expected a boolean)", 33},
      {R"({"general":{"colorPicker":"system","colorPicker":"system"}})", R"(duplicate field `colorPicker`)", 48, kTextOnly},
      {R"({"interface":{"uiScale":150}})", R"(expected value)", 25, R"(invalid type: integer `150`, expected string or map)"},
      {R"({"interface":{"uiScale":"90"}})", R"(unknown variant `90`, expected one of `auto`, `75`, `100`, `125`, `150`, `175`, `200`, `250`, `300`)", 28},
      {R"({"interface":{"theme":"Pro"}})", R"(unknown variant `Pro`, expected one of `pro`, `proMedium`, `studio`, `studioLight`, `classic`)", 27},
      {R"({"interface":{"canvasColor":"white"}})", R"(unknown variant `white`, expected one of `default`, `black`, `darkGray`, `mediumGray`, `lightGray`, `custom`)", 35},
      {R"({"interface":{"canvasBorder":"shadow"}})", R"(unknown variant `shadow`, expected one of `dropShadow`, `line`, `none`)", 37},
      {R"({"interface":{"uiFontSize":"huge"}})", R"(unknown variant `huge`, expected one of `tiny`, `small`, `medium`, `large`)", 33},
      {R"({"interface":{"language":null}})", R"(invalid type: null, expected a string)", 29},
      {R"({"interface":{"uiFontSize":"tiny","uiFontSize":"tiny"}})", R"(duplicate field `uiFontSize`)", 46, kTextOnly},
      {R"({"interface":["pro","default","#000000","line","auto","en","small",true,true,true,true,true,true,true]})", R"(trailing characters)", 98, R"(invalid length 14, expected fewer elements in array)"},
      {R"({"interface":{"theme":{}}})", R"(expected value)", 24, R"(invalid value: map, expected map with a single key)"},
      {R"({"workspace":[true,true,true,true,true,true,true,true]})", R"(trailing characters)", 50, R"(invalid length 8, expected fewer elements in array)"},
      {R"({"workspace":{"largeTabs":null}})", R"(invalid type: null, expected a boolean)", 30},
      {R"({"workspace":"tabs"})", R"(invalid type: string "tabs", expected struct Workspace)", 19},
      {R"({"tools":{"overscroll":0}})", R"(invalid type: integer `0`, expected a boolean)", 24},
      {R"({"tools":{"rightClickWithPaintingTools":"Erase"}})", R"(unknown variant `Erase`, expected `brushPicker` or `erase`)", 47},
      {R"({"tools":{"rightClickWithPaintingTools":[]}})", R"(expected value)", 41, R"(invalid type: sequence, expected string or map)"},
      {R"({"tools":true})", R"(invalid type: boolean `true`, expected struct Tools)", 13},
      {R"({"tools":{"overscroll":false,"overscroll":false}})", R"(duplicate field `overscroll`)", 41, kTextOnly},
      {R"({"enhancedControls":[true,true,true,true,true]})", R"(trailing characters)", 42, R"(invalid length 5, expected fewer elements in array)"},
      {R"({"cursors":{"painting":"crosshair"}})", R"(unknown variant `crosshair`, expected one of `standard`, `precise`, `normalTip`, `fullSizeTip`)", 34},
      {R"({"cursors":{"other":"fullSizeTip"}})", R"(unknown variant `fullSizeTip`, expected `standard` or `precise`)", 33},
      {R"({"cursors":{"other":{"precise":1}}})", R"(invalid type: integer `1`, expected unit)", 32},
      {R"({"cursors":{"brushPreviewColor":null}})", R"(invalid type: null, expected a string)", 36},
      {R"({"cursors":{"painting":"precise","painting":"standard"}})", R"(duplicate field `painting`)", 43, kTextOnly},
      {R"({"cursors":1})", R"(invalid type: integer `1`, expected struct Cursors)", 12},
      {R"({"cursors":["precise",true,true,"precise","#000000",1]})", R"(trailing characters)", 53, R"(invalid length 6, expected fewer elements in array)"},
      {R"({"historyLog":5})", R"(invalid type: integer `5`, expected struct HistoryLog)", 15},
      {R"({"fileHandling":null})", R"(invalid type: null, expected struct FileHandling)", 20},
      {R"({"historyLog":{"destination":"x"}})", R"(unknown variant `x`, expected one of `metadata`, `textFile`, `both`)", 32},
      {R"({"historyLog":{"destination":"TextFile"}})", R"(unknown variant `TextFile`, expected one of `metadata`, `textFile`, `both`)", 39},
      {R"({"historyLog":{"detail":"x"}})", R"(unknown variant `x`, expected one of `sessionsOnly`, `concise`, `detailed`)", 27},
      {R"({"fileHandling":{"imagePreviews":"x"}})", R"(unknown variant `x`, expected one of `always`, `never`, `ask`)", 36},
      {R"({"fileHandling":{"maximizePsdCompatibility":"x"}})", R"(unknown variant `x`, expected one of `always`, `never`, `ask`)", 47},
      {R"({"fileHandling":{"autosaveMinutes":-1}})", R"(invalid value: integer `-1`, expected u32)", 37},
      {R"({"fileHandling":{"recentFileCount":10.5}})", R"(invalid type: floating point `10.5`, expected u32)", 39},
      {R"({"fileHandling":{"recentFileCount":4294967296}})", R"(invalid value: integer `4294967296`, expected u32)", 45},
      {R"({"fileHandling":{"recentFiles":null}})", R"(invalid type: null, expected a sequence)", 35},
      {R"({"historyLog":{"filePath":null}})", R"(invalid type: null, expected a string)", 30},
      {R"({"historyLog":{"detail":"concise","detail":"concise"}})", R"(duplicate field `detail`)", 42, kTextOnly},
      {R"({"export":5})", R"(invalid type: integer `5`, expected struct Export)", 11},
      {R"({"export":{"quickExportFormat":"jpeg"}})", R"(unknown variant `jpeg`, expected one of `png`, `jpg`, `gif`, `webp`)", 37},
      {R"({"export":{"quickExportFormat":"JPG"}})", R"(unknown variant `JPG`, expected one of `png`, `jpg`, `gif`, `webp`)", 36},
      {R"({"export":{"quickExportLocation":"Ask"}})", R"(unknown variant `Ask`, expected `ask` or `sameFolder`)", 38},
      {R"({"export":{"metadata":"x"}})", R"(unknown variant `x`, expected one of `none`, `copyright`, `all`)", 25},
      {R"({"export":{"jpegQuality":-1}})", R"(invalid value: integer `-1`, expected u32)", 27},
      {R"({"export":{"webpQuality":85.5}})", R"(invalid type: floating point `85.5`, expected u32)", 29},
      {R"({"export":{"jpegQuality":85.0}})", R"(invalid type: floating point `85.0`, expected u32)", 29},
      {R"({"export":{"jpegQuality":4294967296}})", R"(invalid value: integer `4294967296`, expected u32)", 35},
      {R"({"export":{"webpLossless":1}})", R"(invalid type: integer `1`, expected a boolean)", 27},
      {R"({"export":{"metadata":"all","metadata":"all"}})", R"(duplicate field `metadata`)", 38, kTextOnly},
      {R"({"performance":{"renderingMode":"GPU"}})", R"(unknown variant `GPU`, expected one of `auto`, `gpu`, `cpu`)", 37},
      {R"({"performance":{"gpuBackend":"Metal"}})", R"(unknown variant `Metal`, expected one of `auto`, `vulkan`, `dx12`, `metal`, `gl`, `cpu`)", 36},
      {R"({"performance":{"linuxDisplayServer":"wayland"}})", R"(unknown variant `wayland`, expected `auto` or `x11`)", 46},
      {R"({"performance":{"cacheTileSize":8192.0}})", R"(invalid type: floating point `8192.0`, expected u32)", 38},
      {R"({"performance":{"cacheTileSize":1.5}})", R"(invalid type: floating point `1.5`, expected u32)", 35},
      {R"({"performance":{"cacheTileSize":4294967296}})", R"(invalid value: integer `4294967296`, expected u32)", 42},
      {R"({"performance":{"historyStates":1e3}})", R"(invalid type: floating point `1000.0`, expected u32)", 35},
      {R"({"performance":[1,2,3,4,true,null,"auto",true,"auto",5,false,6]})", R"(trailing characters)", 62, R"(invalid length 12, expected fewer elements in array)"},
      {R"({"performance":"fast"})", R"(invalid type: string "fast", expected struct Performance)", 21},
      {R"({"scratchDisks":{"disks":{}}})", R"(invalid type: map, expected a sequence)", 26},
      {R"({"scratchDisks":{"disks":["/tmp"]}})", R"(invalid type: string "/tmp", expected struct ScratchDisk)", 32},
      {R"({"scratchDisks":{"disks":[null]}})", R"(invalid type: null, expected struct ScratchDisk)", 30},
      {R"({"scratchDisks":{"disks":[{"enabled":true,"enabled":true}]}})", R"(duplicate field `enabled`)", 51, kTextOnly},
      {R"({"scratchDisks":{"disks":[["/tmp",true,3]]}})", R"(trailing characters)", 40, R"(invalid length 3, expected fewer elements in array)"},
      {R"({"scratchDisks":5})", R"(invalid type: integer `5`, expected struct ScratchDisks)", 17},
      {R"({"plugIns":{"additionalPluginsFolder":7}})", R"(invalid type: integer `7`, expected a string)", 39},
      {R"({"plugIns":[]  ,"plugIns":[]})", R"(duplicate field `plugIns`)", 25, kTextOnly},
      {R"({"plugIns":"on"})", R"(invalid type: string "on", expected struct PlugIns)", 15},
      {R"({"integrations":{"controlPort":-1}})", R"(invalid value: integer `-1`, expected u32)", 33},
      {R"({"integrations":{"controlPort":80.5}})", R"(invalid type: floating point `80.5`, expected u32)", 35},
      {R"({"integrations":[true,0,1]})", R"(trailing characters)", 25, R"(invalid length 3, expected fewer elements in array)"},
      {R"({"integrations":false})", R"(invalid type: boolean `false`, expected struct Integrations)", 21},
      {R"({"transparencyAndGamut":{"gridSize":"Medium"}})", R"(unknown variant `Medium`, expected one of `none`, `small`, `medium`, `large`)", 44},
      {R"({"transparencyAndGamut":{"gridColors":"pink"}})", R"(unknown variant `pink`, expected one of `light`, `medium`, `dark`, `red`, `orange`, `green`, `blue`, `purple`, `custom`)", 44},
      {R"({"transparencyAndGamut":{"gamutWarningOpacity":100.5}})", R"(invalid type: floating point `100.5`, expected u32)", 52},
      {R"({"transparencyAndGamut":{"gamutWarningOpacity":-1}})", R"(invalid value: integer `-1`, expected u32)", 49},
      {R"({"transparencyAndGamut":{"gamutWarningOpacity":4294967296}})", R"(invalid value: integer `4294967296`, expected u32)", 57},
      {R"({"transparencyAndGamut":{"gridSize":"large","gridSize":"large"}})", R"(duplicate field `gridSize`)", 54, kTextOnly},
      {R"({"transparencyAndGamut":["none","light","a","b","c",1,2]})", R"(trailing characters)", 55, R"(invalid length 7, expected fewer elements in array)"},
      {R"({"transparencyAndGamut":null})", R"(invalid type: null, expected struct TransparencyAndGamut)", 28},
      {R"({"guidesGridAndSlices":{"gridlineEvery":"2"}})", R"(invalid type: string "2", expected f64)", 43},
      {R"({"guidesGridAndSlices":{"subdivisions":2.5}})", R"(invalid type: floating point `2.5`, expected u32)", 42},
      {R"({"guidesGridAndSlices":{"subdivisions":-1}})", R"(invalid value: integer `-1`, expected u32)", 41},
      {R"({"guidesGridAndSlices":{"showSliceNumbers":1}})", R"(invalid type: integer `1`, expected a boolean)", 44},
      {R"({"guidesGridAndSlices":{"showSliceNumbers":"true"}})", R"(invalid type: string "true", expected a boolean)", 49},
      {R"({"guidesGridAndSlices":{"guideStyle":"dashed"}})", R"(unknown variant `dashed`, expected one of `lines`, `dashedLines`, `dots`)", 45},
      {R"({"guidesGridAndSlices":{"gridUnit":"feet"}})", R"(unknown variant `feet`, expected one of `pixels`, `inches`, `cm`, `mm`, `points`, `picas`, `percent`)", 41},
      {R"({"guidesGridAndSlices":{"showSliceNumbers":true,"showSliceNumbers":true}})", R"(duplicate field `showSliceNumbers`)", 66, kTextOnly},
      {R"({"guidesGridAndSlices":["a","lines","b","c","dots",1,"cm",4,"d",true,0]})", R"(trailing characters)", 70, R"(invalid length 11, expected fewer elements in array)"},
      {R"({"guidesGridAndSlices":[]  ,"guidesGridAndSlices":7})", R"(duplicate field `guidesGridAndSlices`)", 49, kTextOnly},
      {R"({"unitsAndRulers":{"columnWidth":"200"}})", R"(invalid type: string "200", expected f64)", 38},
      {R"({"unitsAndRulers":{"printResolution":null}})", R"(invalid type: null, expected f64)", 41},
      {R"({"unitsAndRulers":{"typeUnits":"cm"}})", R"(unknown variant `cm`, expected one of `points`, `pixels`, `mm`)", 35},
      {R"({"unitsAndRulers":{"pointSize":"PostScript"}})", R"(unknown variant `PostScript`, expected `postScript` or `traditional`)", 43},
      {R"({"unitsAndRulers":{"rulers":"Pixels"}})", R"(unknown variant `Pixels`, expected one of `pixels`, `inches`, `cm`, `mm`, `points`, `picas`, `percent`)", 36},
      {R"({"unitsAndRulers":{"rulers":{"mm":0}}})", R"(invalid type: integer `0`, expected unit)", 35},
      {R"({"unitsAndRulers":{"gutter":12,"gutter":12}})", R"(duplicate field `gutter`)", 39, kTextOnly},
      {R"({"unitsAndRulers":["cm","mm",1,2,3,4,"traditional",5]})", R"(trailing characters)", 52, R"(invalid length 8, expected fewer elements in array)"},
      {R"({"type":{"recentFonts":10.0}})", R"(invalid type: floating point `10.0`, expected u32)", 27},
      {R"({"type":{"recentFonts":"10"}})", R"(invalid type: string "10", expected u32)", 27},
      {R"({"type":{"recentFonts":4294967296}})", R"(invalid value: integer `4294967296`, expected u32)", 33},
      {R"({"type":{"smartQuotes":"true"}})", R"(invalid type: string "true", expected a boolean)", 29},
      {R"({"type":{"textEngine":"WorldReady"}})", R"(unknown variant `WorldReady`, expected one of `modern`, `eastAsian`, `worldReady`)", 34},
      {R"({"type":{"fontPreview":"tiny"}})", R"(unknown variant `tiny`, expected one of `off`, `small`, `medium`, `large`, `extraLarge`, `huge`)", 29},
      {R"({"type":{"fontPreview":{"huge":null,"off":null}}})", R"(expected value)", 36, R"(invalid value: map, expected map with a single key)"},
      {R"({"type":{"recentFonts":10,"recentFonts":10}})", R"(duplicate field `recentFonts`)", 39, kTextOnly},
      {R"({"type":"big"})", R"(invalid type: string "big", expected struct TypePrefs)", 13},
      {R"({"rawDefaults":{"bitDepth":16}})", R"(expected value)", 28, R"(invalid type: integer `16`, expected string or map)"},
      {R"({"rawDefaults":{"bitDepth":"16.0"}})", R"(unknown variant `16.0`, expected `8` or `16`)", 33},
      {R"({"rawDefaults":{"bitDepth":"016"}})", R"(unknown variant `016`, expected `8` or `16`)", 32},
      {R"({"rawDefaults":{"colorSpace":"sRGB"}})", R"(unknown variant `sRGB`, expected one of `srgb`, `adobeRgb`, `proPhoto`, `displayP3`)", 35},
      {R"({"rawDefaults":{"sharpenFor":"print"}})", R"(unknown variant `print`, expected one of `none`, `screen`, `glossy`, `matte`)", 36},
      {R"({"rawDefaults":{"resolution":"300"}})", R"(invalid type: string "300", expected f64)", 34},
      {R"({"rawDefaults":{"sharpenFor":"none","sharpenFor":"none"}})", R"(duplicate field `sharpenFor`)", 48, kTextOnly},
      {R"({"rawDefaults":{"openInCameraRaw":null}})", R"(invalid type: null, expected a boolean)", 38},
      {R"({"rawDefaults":true})", R"(invalid type: boolean `true`, expected struct RawDefaults)", 19},
      {R"({"menus":{"hidden":"edit.menus"}})", R"(invalid type: string "edit.menus", expected a sequence)", 31},
      {R"({"menus":{"hidden":[1]}})", R"(invalid type: integer `1`, expected a string)", 21},
      {R"({"menus":{"colors":[]}})", R"(invalid type: sequence, expected a map)", 20},
      {R"({"menus":{"colors":{"edit.menus":null}}})", R"(invalid type: null, expected a string)", 37},
      {R"({"menus":{"colors":{},"colors":{}}})", R"(duplicate field `colors`)", 30, kTextOnly},
      {R"({"menus":5})", R"(invalid type: integer `5`, expected struct MenuCustomization)", 10},
      {R"({"toolbar":[[],[],[]]})", R"(trailing characters)", 19, R"(invalid length 3, expected fewer elements in array)"},
      {R"({"toolbar":{"order":{}}})", R"(invalid type: map, expected a sequence)", 21},
      {R"({"toolbar":"all"})", R"(invalid type: string "all", expected struct ToolbarCustomization)", 16},
      {R"({"scriptEvents":5})", R"(invalid type: integer `5`, expected struct ScriptEvents)", 17},
      {R"({"scriptEvents":{"enabled":"yes"}})", R"(invalid type: string "yes", expected a boolean)", 32},
      {R"({"scriptEvents":{"bindings":{}}})", R"(invalid type: map, expected a sequence)", 29},
      {R"({"scriptEvents":{"bindings":["open"]}})", R"(invalid type: string "open", expected struct ScriptBinding)", 35},
      {R"({"scriptEvents":{"bindings":[{"event":1}]}})", R"(invalid type: integer `1`, expected a string)", 39},
      {R"({"scriptEvents":{"bindings":[{"script":false}]}})", R"(invalid type: boolean `false`, expected a string)", 44},
      {R"({"scriptEvents":{"bindings":[["a",null,null,"b","c"]]}})", R"(trailing characters)", 49, R"(invalid length 5, expected fewer elements in array)"},
      {R"({"scriptEvents":{"enabled":true,"enabled":true}})", R"(duplicate field `enabled`)", 41, kTextOnly},
      {R"({"scriptEvents":{"bindings":[],"bindings":[]}})", R"(duplicate field `bindings`)", 41, kTextOnly},
      {R"({"scriptEvents":{"bindings":[{"event":"a","event":"a"}]}})", R"(duplicate field `event`)", 49, kTextOnly},
      {R"({"scriptEvents":{"bindings":[{"steps":1,"steps":1}]}})", R"(duplicate field `steps`)", 47, kTextOnly},
      {R"({"scriptEvents":{"bindings":[{"name":"a","name":"a"}]}})", R"(duplicate field `name`)", 47, kTextOnly},
      {R"({"scriptEvents":{"bindings":[{"script":null,"script":null}]}})", R"(duplicate field `script`)", 52, kTextOnly},
      {R"()", R"(EOF while parsing a value)", 0, kTextOnly},
      {R"({} x)", R"(trailing characters)", 4, kTextOnly},
      {R"({"general":{})", R"(EOF while parsing an object)", 13, kTextOnly},
      {R"({"general":{},})", R"(trailing comma)", 15, kTextOnly},
  };
  for (const Case& c : cases) {
    auto from_text = Preferences::deserialize(c.text);
    ASSERT_FALSE(from_text.has_value()) << c.text;
    EXPECT_EQ(from_text.error().message, std::string(c.message) + " at line 1 column " + std::to_string(c.column))
        << c.text;
    if (c.value_message == kTextOnly) continue;
    auto from_value = Preferences::deserialize_value(json::parse(c.text));
    ASSERT_FALSE(from_value.has_value()) << c.text;
    EXPECT_EQ(from_value.error().message, c.value_message ? c.value_message : c.message) << c.text;
  }
}

TEST(PreferencesRead, PositionsCountLinesAndColumns) {
  std::string file = R"({
  "version": 1,
  "general": {
    "beepWhenDone": true,
    "zoomWithScrollWheel": 1
  }
})";
  EXPECT_EQ(Preferences::deserialize(file).error().message,
            "invalid type: integer `1`, expected a boolean at line 5 column 28");

  // An array of 28 members: one too many.
  json array = json::array();
  for (const std::string& key : kDeclarationOrder) array.push_back(Preferences{}.to_json().at(key));
  array.push_back(0);
  const std::string text = array.dump();
  EXPECT_EQ(Preferences::deserialize(text).error().message,
            "trailing characters at line 1 column " + std::to_string(text.size() - 1));
  EXPECT_EQ(Preferences::deserialize_value(array).error().message,
            "invalid length 28, expected fewer elements in array");
}

TEST(PreferencesRead, NestingIsBoundedAt127Levels) {
  // The record is the first level, so a panel layout may nest 126 more.
  auto layout = [](std::size_t levels) {
    return R"({"panelLayout":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  auto ok = Preferences::deserialize(layout(126));
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(Preferences::deserialize(layout(127)).error().message, "recursion limit exceeded at line 1 column 142");
  EXPECT_EQ(Preferences::deserialize(layout(100000)).error().message, "recursion limit exceeded at line 1 column 142");
  EXPECT_EQ(Preferences::deserialize(R"({"unknown":)" + std::string(200, '[')).error().message,
            "recursion limit exceeded at line 1 column 138");
}

}  // namespace
}  // namespace quorvantis::engine::prefs
