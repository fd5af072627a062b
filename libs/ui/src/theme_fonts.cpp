#include "quorvantis/ui/theme_fonts.h"

#include <algorithm>
#include <mutex>

#include "quorvantis/ui/cjk_fonts.h"

extern "C" {
extern const std::uint8_t qv_font_inter[], qv_font_inter_end[];
extern const std::uint8_t qv_font_inter_medium[], qv_font_inter_medium_end[];
extern const std::uint8_t qv_font_inter_semibold[], qv_font_inter_semibold_end[];
extern const std::uint8_t qv_font_jetbrains_mono[], qv_font_jetbrains_mono_end[];
}

namespace quorvantis::ui::theme {

namespace {

std::span<const std::uint8_t> span_of(const std::uint8_t* b, const std::uint8_t* e) {
  return {b, static_cast<std::size_t>(e - b)};
}

const Id& step_id() {
  static const Id id = Id::make("quorvantis-ui-font-size-step");
  return id;
}

Id base_id(std::string_view name) {
  static const Id root = Id::make("quorvantis-ui-font-base-scale");
  return root.with(name);
}

}  // namespace

std::span<const EmbeddedFont> embedded_fonts() {
  static const std::array<EmbeddedFont, 4> fonts = {{
      {"Inter", span_of(qv_font_inter, qv_font_inter_end)},
      {"Inter-Medium", span_of(qv_font_inter_medium, qv_font_inter_medium_end)},
      {"Inter-SemiBold", span_of(qv_font_inter_semibold, qv_font_inter_semibold_end)},
      {"JetBrainsMono", span_of(qv_font_jetbrains_mono, qv_font_jetbrains_mono_end)},
  }};
  return fonts;
}

std::shared_ptr<const std::vector<std::uint8_t>> embedded_font_bytes(std::string_view name) {
  static std::once_flag once;
  static std::array<std::shared_ptr<const std::vector<std::uint8_t>>, 4> shared;
  std::call_once(once, [] {
    auto fonts = embedded_fonts();
    for (std::size_t i = 0; i < fonts.size(); ++i)
      shared[i] = std::make_shared<const std::vector<std::uint8_t>>(fonts[i].bytes.begin(), fonts[i].bytes.end());
  });
  auto fonts = embedded_fonts();
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i].name == name) return shared[i];
  return nullptr;
}

float font_size_factor(std::uint8_t step) { return kFontSizeFactors[std::min<std::size_t>(step, 3)]; }

std::uint8_t ui_font_size(Context& ctx) {
  std::shared_lock lock(ctx.rw_lock());
  return ctx.memory().temp.get<std::uint8_t>(step_id()).value_or(kDefaultFontSizeStep);
}

void set_ui_font_size(Context& ctx, std::uint8_t step) {
  std::unique_lock lock(ctx.rw_lock());
  ctx.memory().temp.insert(step_id(), step);
}

std::optional<float> base_scale(Context& ctx, std::string_view font_name) {
  std::shared_lock lock(ctx.rw_lock());
  return ctx.memory().temp.get<float>(base_id(font_name));
}

void size_ui_font(Context& ctx, std::string_view font_name, FontData& data) {
  float base = data.tweak.scale;
  {
    std::unique_lock lock(ctx.rw_lock());
    ctx.memory().temp.insert(base_id(font_name), base);
  }
  data.tweak.scale = base * font_size_factor(ui_font_size(ctx));
}

void install_fonts_with(Context& ctx, const cjk_fonts::Sources& sources) {
  FontDefinitions defs = FontDefinitions::stock();
  for (const auto& f : embedded_fonts())
    defs.font_data.insert_or_assign(std::string(f.name), FontData::from_bytes(embedded_font_bytes(f.name)));
  auto& prop = defs.families[FontFamily::proportional()];
  prop.insert(prop.begin(), "Inter");
  auto& mono = defs.families[FontFamily::monospace()];
  mono.insert(mono.begin(), "JetBrainsMono");
  std::vector<std::string> copy = prop;
  std::vector<std::string> medium{"Inter-Medium"};
  medium.insert(medium.end(), copy.begin(), copy.end());
  std::vector<std::string> semibold{"Inter-SemiBold"};
  semibold.insert(semibold.end(), copy.begin(), copy.end());
  defs.families[medium_family()] = std::move(medium);
  defs.families[semibold_family()] = std::move(semibold);

  std::uint8_t step = ui_font_size(ctx);
  for (auto& [name, data] : defs.font_data) size_ui_font(ctx, name, data);
  ctx.set_fonts(std::move(defs));

  bool found = ctx.with_plugin<UiFontSizePlugin>([&](UiFontSizePlugin& p) { p.refresh(step); });
  if (!found) ctx.add_plugin(std::make_shared<UiFontSizePlugin>(true, step));
  cjk_fonts::install_with(ctx, sources);
}

void UiFontSizePlugin::on_output(Context& ctx, FrameOutput& /*output*/) {
  std::uint8_t s = ui_font_size(ctx);
  bool was_pending = pending_;
  pending_ = false;
  if (s == step_) return;
  if (was_pending) {
    ctx.request_repaint();
    return;
  }
  const FontDefinitions& current = ctx.font_definitions();
  if (!current.families.contains(medium_family())) {
    ctx.request_repaint();
    return;
  }
  FontDefinitions defs = current;
  for (auto& [name, data] : defs.font_data) {
    float base = base_scale(ctx, name).value_or(data.tweak.scale / font_size_factor(step_));
    {
      std::unique_lock lock(ctx.rw_lock());
      ctx.memory().temp.insert(base_id(name), base);
    }
    data.tweak.scale = base * font_size_factor(s);
  }
  ctx.set_fonts(std::move(defs));
  step_ = s;
  ctx.request_repaint();
}

}  // namespace quorvantis::ui::theme
