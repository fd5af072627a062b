#include "quorvantis/algo/params.h"

#include "quorvantis/base/json.h"
#include "quorvantis/base/json_writer.h"

namespace quorvantis::algo {

std::string_view FilterParams::label() const {
  if (const auto* g = std::get_if<filters::FilterGallery>(&filter); g && g->effects.size() == 1)
    return artistic::name(g->effects.front().filter);
  return std::visit([](const auto& f) { return std::decay_t<decltype(f)>::label; }, filter);
}

base::json::Value FilterParams::serialize() const {
  // The tree writer widens f32 exactly and writes what is not finite as null.
  base::json::Writer w(base::json::Writer::Style::Tree);
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        w.begin_object();
        w.key("filter");
        w.string(F::tag);
        base::for_each_json_field<F>([&](const auto& field) {
          w.key(field.name);
          base::json::write(w, f.*(field.member));
        });
        w.end_object();
      },
      filter);
  return w.take_tree();
}

}  // namespace quorvantis::algo

namespace quorvantis::algo::params_ext {

base::json::Result<LightKind> read_light_kind(const base::json::Value& v) { return base::json::read<LightKind>(v); }
base::json::Result<Light> read_light(const base::json::Value& v) { return base::json::read<Light>(v); }
base::json::Result<IrisPin> read_iris_pin(const base::json::Value& v) { return base::json::read<IrisPin>(v); }
base::json::Result<SpinPin> read_spin_pin(const base::json::Value& v) { return base::json::read<SpinPin>(v); }
base::json::Result<FieldPin> read_field_pin(const base::json::Value& v) { return base::json::read<FieldPin>(v); }
base::json::Result<BlurPath> read_blur_path(const base::json::Value& v) { return base::json::read<BlurPath>(v); }

}  // namespace quorvantis::algo::params_ext
