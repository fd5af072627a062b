// The two small consumers of the display pipeline (canvas.h): the
// Navigator's picture of a document and the publication of a filter preview.

#include <chrono>

#include "quorvantis/compose/reduced.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_gpu.h"
#include "quorvantis/ui/app/display_doc.h"
#include "quorvantis/ui/app/gpu_canvas.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr std::uint32_t kNavigatorSide = 512;

}  // namespace

std::optional<TextureId> navigator_texture(QuorvantisApp& app, Context& ctx, std::size_t index) {
  // On the CPU path the Navigator shows the canvas texture itself.
  if (!app.gpu_canvas) {
    const auto t = ensure_texture(app, ctx, index, std::nullopt);
    if (!t) return std::nullopt;
    return t->id;
  }
  if (index >= app.session.docs.size()) return std::nullopt;
  const DisplayDoc shown = display_doc(app, index);
  const auto shown_display = canvas_display(app, *shown.document, std::nullopt);
  const engine::display_color::CanvasDisplayPtr display = shown_display ? *shown_display : nullptr;
  const std::uint64_t stamp = (display ? display->signature : 0) ^ shown.key;
  const doc::DocId id = app.session.docs[index].document()->id;
  auto it = app.navigator_textures.find(id);
  if (it != app.navigator_textures.end() && it->second.texture.valid()) {
    const bool current = it->second.document.lock() == shown.document && it->second.stamp == stamp;
    // A drag or a stroke in progress: the thumbnail waits for its end.
    const bool interacting = app.gesture.has_value() || app.tool_input.live.has_value();
    if (current || interacting) return it->second.texture.id();
  }
  const auto started = std::chrono::steady_clock::now();
  auto buffer = compose::thumbnail_buffer(*shown.document, kNavigatorSide);
  if (!buffer) return it != app.navigator_textures.end() ? std::optional(it->second.texture.id()) : std::nullopt;
  const ColorImage image = display_image(display, *buffer);
  NavigatorTexture& entry = app.navigator_textures[id];
  if (entry.texture.valid() && entry.texture.size() == std::pair{image.width, image.height}) {
    entry.texture.update(image);
  } else {
    TextureOptions options;
    entry.texture = ctx.load_texture("navigator-" + std::to_string(id.value), image, options);
  }
  entry.document = shown.document;
  entry.stamp = stamp;
  app.perf.spans["navigator"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return entry.texture.id();
}

void publish_filter_preview(QuorvantisApp& app, std::size_t index, filter_dialog::FilterPreviewKey key,
                            std::optional<filter_dialog::FilterPreviewResult> result, double elapsed_ms) {
  if (!result || index >= app.session.docs.size()) {
    result.reset();
  } else if (app.gpu_canvas) {
    // The preview's pixels go whole into the preview textures of the
    // document, where the GPU branch draws them in place of the document.
    const double started = gpu_canvas::now_ms();
    const doc::Document& document = *app.session.docs[index].document();
    if (result->pixels) {
      const auto shown = canvas_display(app, document, std::nullopt);
      const engine::display_color::CanvasDisplayPtr display = shown ? *shown : nullptr;
      const engine::display_color::TextureBuffer buffer =
          display ? display->texture_buffer(*result->pixels)
                  : engine::display_color::TextureBuffer{result->pixels.get(), std::nullopt};
      app.gpu_canvas->upload_buffer_full(filter_preview_key(key.document), buffer.get(),
                                         gpu_canvas::high_depth(document));
    }
    app.perf.record("filter-preview", std::uint64_t{result->width} * result->height, elapsed_ms,
                    gpu_canvas::now_ms() - started);
    app.perf.spans["filter-preview"] = elapsed_ms;
  }
  app.filter_preview = filter_dialog::FilterPreview{std::move(key), std::move(result)};
}

}  // namespace quorvantis::ui::canvas
