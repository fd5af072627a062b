#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {

NullShell::NullShell(NullShellOptions options)
    : options_(options), textures_(std::make_shared<NullTextures>()), time_(options.start_time) {
  ContextOptions co;
  co.textures = textures_;
  ctx_ = std::make_unique<Context>(co);
}

void NullShell::move_to(Vec2 pos) { queue().push(PointerMovedEvent{pos}); }

void NullShell::press(Vec2 pos, PointerButton button, Modifiers mods) {
  queue().push(PointerMovedEvent{pos});
  queue().push(PointerButtonEvent{pos, button, mods, true});
}

void NullShell::release(Vec2 pos, PointerButton button, Modifiers mods) {
  queue().push(PointerMovedEvent{pos});
  queue().push(PointerButtonEvent{pos, button, mods, false});
}

void NullShell::click(Vec2 pos, PointerButton button, Modifiers mods) {
  press(pos, button, mods);
  queue().push(PointerButtonEvent{pos, button, mods, false});
}

void NullShell::key(Key k, Modifiers mods) {
  key_down(k, mods);
  key_up(k, mods);
}

void NullShell::key_down(Key k, Modifiers mods) { queue().push(KeyEvent{k, std::nullopt, true, false, mods}); }

void NullShell::key_up(Key k, Modifiers mods) { queue().push(KeyEvent{k, std::nullopt, false, false, mods}); }

void NullShell::type(std::string text) { queue().push(TextEvent{std::move(text)}); }

void NullShell::wheel(Vec2 delta, WheelUnit unit, Modifiers mods) { queue().push(WheelEvent{unit, delta, mods}); }

void NullShell::drop_files(std::vector<std::string> paths) {
  dropped_.insert(dropped_.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
}

FrameOutput NullShell::frame(const std::function<void(Context&)>& ui) { return run(queue().take_all(), ui); }

FrameOutput NullShell::step(const std::function<void(Context&)>& ui) { return run(queue().take_step(), ui); }

FrameOutput NullShell::run(std::vector<Event> events, const std::function<void(Context&)>& ui) {
  RawInput raw;
  raw.screen_rect = Rect::from_min_size({0, 0}, options_.screen_size);
  raw.pixels_per_point = options_.pixels_per_point;
  raw.time = time_;
  if (!screenshot_requests_.empty()) {
    // The shell renders the previous frame as its screenshot.
    auto img = std::make_shared<const ColorImage>(render_last_frame());
    for (const auto& user_data : screenshot_requests_) raw.events.push_back(ScreenshotEvent{img, user_data});
    screenshot_requests_.clear();
  }
  for (const auto& e : events) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) modifiers_ = k->modifiers;
    if (const auto* b = std::get_if<PointerButtonEvent>(&e)) modifiers_ = b->modifiers;
  }
  raw.modifiers = modifiers_;
  raw.dropped_files = std::move(dropped_);
  dropped_.clear();
  raw.events.insert(raw.events.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  FrameOutput out = ctx_->run(std::move(raw), ui);
  // Paint callbacks draw on their own device (a recording one in tests),
  // once per frame as the window would.
  ctx_->make_current();
  if (const ImDrawData* dd = ImGui::GetDrawData(); dd && dd->Valid)
    for (int n = 0; n < dd->CmdListsCount; ++n)
      for (const ImDrawCmd& cmd : dd->CmdLists[n]->CmdBuffer)
        if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState)
          cmd.UserCallback(dd->CmdLists[n], &cmd);
  last_render_.reset();
  if (out.screenshot_requested) {
    last_render_ = render_last_frame();
    screenshot_requests_ = out.screenshots;
  }
  return out;
}

ColorImage NullShell::render_last_frame() const {
  if (last_render_) return *last_render_;
  ctx_->make_current();
  auto w = static_cast<std::uint32_t>(std::lround(options_.screen_size.x * options_.pixels_per_point));
  auto h = static_cast<std::uint32_t>(std::lround(options_.screen_size.y * options_.pixels_per_point));
  ImDrawData* dd = ImGui::GetDrawData();
  if (!dd || !dd->Valid) return ColorImage::filled(w, h, kBlack);
  return render_draw_data(*dd, *textures_, w, h, options_.pixels_per_point, kBlack);
}

namespace {

struct Sampler {
  const ColorImage* img = nullptr;
  // Straight-alpha texel, nearest sampling, clamped.
  void sample(float u, float v, float out[4]) const {
    if (!img || !img->valid() || img->width == 0 || img->height == 0) {
      out[0] = out[1] = out[2] = out[3] = 1.0f;
      return;
    }
    auto x = static_cast<std::int64_t>(std::floor(u * static_cast<float>(img->width)));
    auto y = static_cast<std::int64_t>(std::floor(v * static_cast<float>(img->height)));
    x = std::clamp<std::int64_t>(x, 0, img->width - 1);
    y = std::clamp<std::int64_t>(y, 0, img->height - 1);
    Color32 c = img->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    float a = c.a / 255.0f;
    if (img->premultiplied && c.a > 0) {
      out[0] = c.r / 255.0f / a;
      out[1] = c.g / 255.0f / a;
      out[2] = c.b / 255.0f / a;
    } else {
      out[0] = c.r / 255.0f;
      out[1] = c.g / 255.0f;
      out[2] = c.b / 255.0f;
    }
    out[3] = a;
  }
};

}  // namespace

ColorImage render_draw_data(const ImDrawData& dd, const NullTextures& textures, std::uint32_t width,
                            std::uint32_t height, float ppp, Color32 background) {
  std::vector<float> fb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < fb.size(); i += 3) {
    fb[i] = background.r / 255.0f;
    fb[i + 1] = background.g / 255.0f;
    fb[i + 2] = background.b / 255.0f;
  }
  ImVec2 off = dd.DisplayPos;
  for (int n = 0; n < dd.CmdListsCount; ++n) {
    const ImDrawList* list = dd.CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) continue;
      Sampler sampler{textures.image(TextureId{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId))})};
      float cx0 = std::max(0.0f, (cmd.ClipRect.x - off.x) * ppp);
      float cy0 = std::max(0.0f, (cmd.ClipRect.y - off.y) * ppp);
      float cx1 = std::min(static_cast<float>(width), (cmd.ClipRect.z - off.x) * ppp);
      float cy1 = std::min(static_cast<float>(height), (cmd.ClipRect.w - off.y) * ppp);
      if (cx1 <= cx0 || cy1 <= cy0) continue;
      for (unsigned int e = 0; e + 2 < cmd.ElemCount; e += 3) {
        const ImDrawVert* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + e) + k])];
        float px[3], py[3];
        for (int k = 0; k < 3; ++k) {
          px[k] = (v[k]->pos.x - off.x) * ppp;
          py[k] = (v[k]->pos.y - off.y) * ppp;
        }
        float area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        if (std::fabs(area) < 1e-12f) continue;
        int x0 = static_cast<int>(std::floor(std::max(cx0, std::min({px[0], px[1], px[2]}))));
        int x1 = static_cast<int>(std::ceil(std::min(cx1, std::max({px[0], px[1], px[2]}))));
        int y0 = static_cast<int>(std::floor(std::max(cy0, std::min({py[0], py[1], py[2]}))));
        int y1 = static_cast<int>(std::ceil(std::min(cy1, std::max({py[0], py[1], py[2]}))));
        for (int y = y0; y < y1; ++y) {
          float sy = static_cast<float>(y) + 0.5f;
          if (sy < cy0 || sy >= cy1) continue;
          for (int x = x0; x < x1; ++x) {
            float sx = static_cast<float>(x) + 0.5f;
            if (sx < cx0 || sx >= cx1) continue;
            float w0 = ((px[1] - sx) * (py[2] - sy) - (px[2] - sx) * (py[1] - sy)) / area;
            float w1 = ((px[2] - sx) * (py[0] - sy) - (px[0] - sx) * (py[2] - sy)) / area;
            float w2 = 1.0f - w0 - w1;
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
            float u = w0 * v[0]->uv.x + w1 * v[1]->uv.x + w2 * v[2]->uv.x;
            float t = w0 * v[0]->uv.y + w1 * v[1]->uv.y + w2 * v[2]->uv.y;
            float tex[4];
            sampler.sample(u, t, tex);
            float col[4];
            for (int c = 0; c < 4; ++c) {
              float acc = 0.0f;
              for (int k = 0; k < 3; ++k) {
                float ch = static_cast<float>((v[k]->col >> (8 * c)) & 0xff) / 255.0f;
                acc += (k == 0 ? w0 : k == 1 ? w1 : w2) * ch;
              }
              col[c] = acc * tex[c];
            }
            float a = col[3];
            std::size_t i = (std::size_t(y) * width + std::size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) fb[i + c] = col[c] * a + fb[i + c] * (1.0f - a);
          }
        }
      }
    }
  }
  ColorImage out;
  out.width = width;
  out.height = height;
  out.premultiplied = true;
  out.rgba.resize(std::size_t{width} * height * 4);
  for (std::size_t p = 0, i = 0; p < fb.size(); p += 3, i += 4) {
    for (int c = 0; c < 3; ++c)
      out.rgba[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(fb[p + c], 0.0f, 1.0f) * 255.0f));
    out.rgba[i + 3] = 255;
  }
  return out;
}

}  // namespace quorvantis::ui
