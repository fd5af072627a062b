// One null-shell frame that draws every shared widget ten times, beside one
// frame of the toolkit's own demo window in the same context set-up (themed,
// interface fonts installed), so the two CPU times compare directly; and the
// translation lookup `t` on the French catalogue, a hit and a miss. The
// widget frame also reports its accessibility records per frame.

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/color_button.h"
#include "quorvantis/ui/dropdown.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/shell.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui {
namespace {

// Widgets' values, kept across frames as a panel would keep them.
struct Values {
  float field = 12.5f;
  float slider = 40;
  float row = 0.5f;
  float opacity = 100;
  std::uint32_t colours = 64;
  bool check = true;
  bool sw = false;
  int blend = 2;
  Color32 colour{200, 40, 40, 255};
  std::array<float, 3> rgb{0.2f, 0.5f, 0.8f};
};

const std::vector<std::pair<int, std::string_view>> kChoices{
    {0, "Normal"}, {1, "Dissolve"}, {2, "Darken"}, {3, "Multiply"}, {4, "Color Burn"}};
const widgets::DialogButton kButtons[] = {{"OK", 84, widgets::ButtonRole::Default, true},
                                          {"Cancel", 84, widgets::ButtonRole::Cancel, true},
                                          {"Apply", 84, widgets::ButtonRole::Extra, false}};

void draw_every_widget(Region& r, Values& v) {
  const auto hues = widgets::hue_stops();
  widgets::value_field_in(r, v.field, 0, 100, "px", 80, 0);
  widgets::slider_with(r, v.slider, 0, 100, {}, {});
  widgets::slider_row_with(r, "Hue", v.row, 0, 1, "", hues, {0.0f, true, 1.0f});
  widgets::popup_value_field(r, "Opacity:", v.opacity, 0, 100, 80, "%");
  widgets::color_count_row(r, "Colors", v.colours);
  widgets::secondary_button(r, "Reset", 84);
  widgets::dialog_buttons(r, kButtons);
  widgets::checkbox(r, v.check, "Aligned");
  widgets::toggle(r, v.sw, "Preview");
  widgets::pill_tab(r, "Layers", true);
  widgets::section_label(r, "Blending");
  widgets::hairline(r);
  widgets::vline(r, 12);
  widgets::dropdown(r, "blend", v.blend, kChoices, 120);
  widgets::color_edit_button(r, v.colour, kAlphaNormal);
  widgets::color_edit_button_rgb(r, v.rgb);
}

// A shell themed and with the interface fonts, warmed up so that glyphs
// are baked before timing starts.
NullShell make_shell() {
  NullShell shell;
  shell.frame([](Context& ctx) {
    theme::apply(ctx, ThemeKind::Studio);
    i18n::sync_context(ctx, "en");
  });
  return shell;
}

void BM_EveryWidgetTimesTen(benchmark::State& state) {
  NullShell shell = make_shell();
  std::array<Values, 10> values;
  auto ui = [&](Context& ctx) {
    central_panel(ctx, [&](Region& root) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        Region column = root.child_at(
            Rect::from_min_size({10.0f + static_cast<float>(i % 5) * 250.0f, 10.0f + static_cast<float>(i / 5) * 390.0f},
                                {240, 380}),
            Layout::top_down());
        column.push_id(std::to_string(i), [&](Region& c) { draw_every_widget(c, values[i]); });
      }
    });
  };
  for (int i = 0; i < 3; ++i) shell.frame(ui);
  std::size_t records = 0;
  std::size_t vertices = 0;
  const std::uint64_t builds = shell.ctx().atlas_builds();
  for (auto _ : state) {
    shell.advance(1.0 / 60.0);
    const FrameOutput out = shell.frame(ui);
    records = out.access.size();
    vertices = out.draw_data ? static_cast<std::size_t>(out.draw_data->TotalVtxCount) : 0;
  }
  state.counters["a11y records"] = static_cast<double>(records);
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["atlas builds"] = static_cast<double>(shell.ctx().atlas_builds() - builds);
}
BENCHMARK(BM_EveryWidgetTimesTen)->Unit(benchmark::kMicrosecond);

// The demo window as it first shows (its sections folded) with range 0, and
// with its "Widgets" section and that section's example groups unfolded
// with range 1, the toolkit's stock widgets drawn in quantity.
void BM_ToolkitDemoWindow(benchmark::State& state) {
  NullShell shell = make_shell();
  auto ui = [](Context& ctx) {
    ctx.make_current();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(1000, 760));
    ImGui::ShowDemoWindow();
  };
  shell.frame(ui);
  if (state.range(0) == 1) {
    shell.ctx().make_current();
    if (ImGuiWindow* demo = ImGui::FindWindowByName("Dear ImGui Demo")) {
      for (const char* node : {"Widgets", "Basic", "Trees", "Collapsing Headers", "Bullets", "Text", "Images", "Combo",
                               "List boxes", "Selectables", "Text Input", "Tabs", "Plotting", "Color/Picker Widgets",
                               "Drag/Slider Flags", "Range Widgets", "Data Types", "Multi-component Widgets",
                               "Vertical Sliders", "Drag and Drop", "Disable block"}) {
        demo->StateStorage.SetInt(demo->GetID(node), 1);
      }
    }
  }
  for (int i = 0; i < 3; ++i) shell.frame(ui);
  std::size_t vertices = 0;
  for (auto _ : state) {
    shell.advance(1.0 / 60.0);
    const FrameOutput out = shell.frame(ui);
    vertices = out.draw_data ? static_cast<std::size_t>(out.draw_data->TotalVtxCount) : 0;
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ToolkitDemoWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TranslateFrench(benchmark::State& state) {
  const i18n::CurrentLangScope fr(*i18n::Lang::from_code("fr"));
  const std::string_view hit = state.range(0) ? "Save As\xE2\x80\xA6" : "A text no catalogue holds";
  (void)i18n::t(hit);
  for (auto _ : state) benchmark::DoNotOptimize(i18n::t(hit).data());
}
BENCHMARK(BM_TranslateFrench)->Arg(1)->Arg(0);

}  // namespace
}  // namespace quorvantis::ui
