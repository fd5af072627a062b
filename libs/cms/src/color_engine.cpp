#include "quorvantis/cms/color_engine.h"

#include <algorithm>
#include <array>

#include "quorvantis/base/numbers.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/transform.h"

namespace quorvantis::cms {

namespace {

class EngineProfile final : public color::CmsProfile {
 public:
  explicit EngineProfile(std::shared_ptr<const profile::Profile> p) : profile_(std::move(p)) {}
  bool is_cmyk() const override { return profile_->color_space == profile::ColorSpace::Cmyk; }
  std::uint64_t content_hash() const override { return profile_->content_hash(); }
  const profile::Profile& profile() const { return *profile_; }

 private:
  std::shared_ptr<const profile::Profile> profile_;
};

class EngineTransform final : public color::CmsTransform {
 public:
  explicit EngineTransform(transform::TransformPtr t) : transform_(std::move(t)) {}

  // The seam promises clamped inputs whatever the compiled core does.
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    std::array<float, pipeline::kMaxChannels> v{}, r{};
    const std::size_t n = std::min(in.size(), transform_->inputs);
    for (std::size_t i = 0; i < n; ++i) v[i] = base::clamp_keep_nan(in[i], 0.0f, 1.0f);
    transform_->eval_fast(v, r);
    std::copy_n(r.begin(), std::min(out.size(), transform_->outputs), out.begin());
  }

 private:
  transform::TransformPtr transform_;
};

class Engine final : public color::CmsEngine {
 public:
  std::shared_ptr<const color::CmsProfile> parse(std::span<const std::uint8_t> icc) const override {
    auto p = profile::Profile::parse(icc);
    if (!p) return nullptr;
    return std::make_shared<const EngineProfile>(std::make_shared<const profile::Profile>(std::move(*p)));
  }

  std::shared_ptr<const color::CmsProfile> builtin(std::string_view id) const override {
    const auto b = builtin::from_id(id);
    if (!b) return nullptr;
    return std::make_shared<const EngineProfile>(builtin::profile(*b));
  }

  std::shared_ptr<const color::CmsTransform> make_transform(const std::shared_ptr<const color::CmsProfile>& source,
                                                            const std::shared_ptr<const color::CmsProfile>& destination,
                                                            const color::CmsTransformOptions& options) const override {
    const auto* s = dynamic_cast<const EngineProfile*>(source.get());
    const auto* d = dynamic_cast<const EngineProfile*>(destination.get());
    if (!s || !d) return nullptr;  // profiles of another engine
    const transform::TransformOptions o{static_cast<Intent>(options.intent), options.black_point_compensation,
                                        options.full_pipeline};
    auto t = transform::cached(s->profile(), d->profile(), o);
    if (!t) return nullptr;
    return std::make_shared<const EngineTransform>(std::move(*t));
  }
};

}  // namespace

std::shared_ptr<const color::CmsEngine> color_engine() {
  // Never destroyed, so a worker still running at exit can still convert.
  static const auto& engine = *new std::shared_ptr<const Engine>(std::make_shared<const Engine>());
  return engine;
}

void install_into_color() { color::install_cms_engine(color_engine()); }

}  // namespace quorvantis::cms
