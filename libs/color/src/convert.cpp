#include "quorvantis/color/convert.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "quorvantis/base/numbers.h"

namespace quorvantis::color::convert {
namespace {

// Every transform of this module: relative colorimetric, black-point
// compensation, and the full pipeline for bulk conversion.
constexpr CmsTransformOptions kOptions{CmsIntent::RelativeColorimetric, true, true};

// Engines report failures by answering nothing; an engine that throws instead
// is treated the same way so that conversions never fail.
template <class Fn>
auto engine_call(Fn&& fn) noexcept -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<const CmsTransform> build_builtin_transform(std::string_view from, std::string_view to) {
  auto engine = cms_engine();
  if (!engine) return nullptr;
  return engine_call([&]() -> std::shared_ptr<const CmsTransform> {
    auto source = engine->builtin(from);
    auto destination = engine->builtin(to);
    if (!source || !destination) return nullptr;
    return engine->make_transform(source, destination, kOptions);
  });
}

// A transform built at its first use and then kept; a failed build is kept
// as absence. Readers after the build take no lock.
class DefaultTransform {
 public:
  DefaultTransform(std::string_view from, std::string_view to) : from_(from), to_(to) {}

  const CmsTransform* get() {
    if (!ready_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mutex_);
      if (!ready_.load(std::memory_order_relaxed)) {
        value_ = build_builtin_transform(from_, to_);
        ready_.store(true, std::memory_order_release);
      }
    }
    return value_.get();
  }

  void reset() {
    std::lock_guard lock(mutex_);
    value_.reset();
    ready_.store(false, std::memory_order_release);
  }

 private:
  std::string_view from_;
  std::string_view to_;
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::shared_ptr<const CmsTransform> value_;
};

// The process-wide state below is never destroyed, so a worker still
// converting at exit finds it intact.
DefaultTransform& default_cmyk_to_srgb() {
  static DefaultTransform& t = *new DefaultTransform("coated-cmyk", "srgb");
  return t;
}
DefaultTransform& default_srgb_to_cmyk() {
  static DefaultTransform& t = *new DefaultTransform("srgb", "coated-cmyk");
  return t;
}

// One outcome of for_profile, kept for as long as its buffer lives. The
// address is compared as well as the owner so that an aliasing pointer into
// some other block never matches.
struct CacheEntry {
  std::weak_ptr<const std::vector<std::uint8_t>> buffer;
  const std::vector<std::uint8_t>* address = nullptr;
  std::shared_ptr<const CmykSpace> outcome;
};

struct ProfileCache {
  std::mutex mutex;
  std::vector<CacheEntry> entries;
};

ProfileCache& profile_cache() {
  static ProfileCache& c = *new ProfileCache;
  return c;
}

bool same_buffer(const CacheEntry& e, const IccBytes& icc) {
  return e.address == icc.get() && !e.buffer.owner_before(icc) && !icc.owner_before(e.buffer);
}

std::shared_ptr<const CmykSpace> build_space(const std::vector<std::uint8_t>& bytes) {
  auto engine = cms_engine();
  if (!engine) return nullptr;
  return engine_call([&]() -> std::shared_ptr<const CmykSpace> {
    auto profile = engine->parse(std::span<const std::uint8_t>(bytes));
    if (!profile || !profile->is_cmyk()) return nullptr;
    std::uint64_t hash = profile->content_hash();
    // The default transforms already convert for the built-in coated profile.
    if (auto coated = engine->builtin("coated-cmyk"); coated && coated->content_hash() == hash) return nullptr;
    auto srgb = engine->builtin("srgb");
    if (!srgb) return nullptr;
    auto to_srgb = engine->make_transform(profile, srgb, kOptions);
    if (!to_srgb) return nullptr;
    auto from_srgb = engine->make_transform(srgb, profile, kOptions);
    if (!from_srgb) return nullptr;
    return std::make_shared<const CmykSpace>(CmykSpace{std::move(to_srgb), std::move(from_srgb), hash});
  });
}

// sRGB transfer function and its inverse.
float encode_srgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f; }
float decode_srgb(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

float lab_f_inverse(float t) { return t > 0.20689656f ? t * t * t : (t - 0.13793103f) * 0.12841856f; }
float lab_f(float t) { return t > 0.008856453f ? std::cbrt(t) : t / 0.12841856f + 0.13793103f; }

}  // namespace

std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk, const CmykSpace* space) {
  std::array<float, 3> out{};
  if (space && space->to_srgb) {
    space->to_srgb->eval_fast(cmyk, out);
    return out;
  }
  if (const CmsTransform* t = cmyk_to_srgb_transform()) {
    t->eval_fast(cmyk, out);
    return out;
  }
  const float k = 1.0f - cmyk[3];
  return {(1.0f - cmyk[0]) * k, (1.0f - cmyk[1]) * k, (1.0f - cmyk[2]) * k};
}

std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb, const CmykSpace* space) {
  const std::array<float, 3> clamped{base::clamp_keep_nan(rgb[0], 0.0f, 1.0f), base::clamp_keep_nan(rgb[1], 0.0f, 1.0f),
                                     base::clamp_keep_nan(rgb[2], 0.0f, 1.0f)};
  std::array<float, 4> out{};
  if (space && space->from_srgb) {
    space->from_srgb->eval_fast(clamped, out);
    return out;
  }
  if (const CmsTransform* t = srgb_to_cmyk_transform()) {
    t->eval_fast(clamped, out);
    return out;
  }
  const auto [r, g, b] = rgb;
  const float k = 1.0f - base::nan_max(base::nan_max(r, g), b);
  if (k >= 0.999999f) return {0.0f, 0.0f, 0.0f, 1.0f};
  const float w = 1.0f - k;
  return {(1.0f - r - k) / w, (1.0f - g - k) / w, (1.0f - b - k) / w, k};
}

std::array<float, 3> lab_to_srgb(float l, float a, float b) {
  const float fy = (l + 16.0f) / 116.0f;
  const float fx = fy + a / 500.0f;
  const float fz = fy - b / 200.0f;
  const float x = lab_f_inverse(fx) * 0.96422f;
  const float y = lab_f_inverse(fy);
  const float z = lab_f_inverse(fz) * 0.82521f;
  const float lr = 3.133856f * x - 1.616867f * y - 0.490615f * z;
  const float lg = -0.978768f * x + 1.916142f * y + 0.033454f * z;
  const float lb = 0.071945f * x - 0.228991f * y + 1.405243f * z;
  // Max then min, so that a NaN channel clamps too and the result always
  // lies in 0..1.
  auto unit = [](float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); };
  return {encode_srgb(unit(lr)), encode_srgb(unit(lg)), encode_srgb(unit(lb))};
}

std::array<float, 3> srgb_to_lab(const std::array<float, 3>& rgb) {
  const float r = decode_srgb(rgb[0]);
  const float g = decode_srgb(rgb[1]);
  const float b = decode_srgb(rgb[2]);
  const float x = (0.436074f * r + 0.385064f * g + 0.143080f * b) / 0.96422f;
  const float y = 0.222504f * r + 0.716878f * g + 0.060618f * b;
  const float z = (0.013932f * r + 0.097104f * g + 0.714173f * b) / 0.82521f;
  const float fx = lab_f(x);
  const float fy = lab_f(y);
  const float fz = lab_f(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

std::shared_ptr<const CmykSpace> CmykSpace::for_profile(const IccBytes& icc) {
  if (!icc) return nullptr;
  ProfileCache& cache = profile_cache();
  // Outcomes of freed buffers are released after the lock is dropped.
  std::vector<std::shared_ptr<const CmykSpace>> released;
  {
    std::lock_guard lock(cache.mutex);
    auto& entries = cache.entries;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].buffer.expired()) {
        released.push_back(std::move(entries[i].outcome));
      } else {
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
      }
    }
    entries.resize(kept);
    for (const CacheEntry& e : entries)
      if (same_buffer(e, icc)) return e.outcome;
  }
  // Parsing and building run unlocked; a concurrent miss on the same buffer
  // builds too and appends its own entry, and look-ups find the earlier one.
  auto outcome = build_space(*icc);
  {
    std::lock_guard lock(cache.mutex);
    cache.entries.push_back(CacheEntry{icc, icc.get(), outcome});
  }
  return outcome;
}

const CmsTransform* cmyk_to_srgb_transform() { return default_cmyk_to_srgb().get(); }
const CmsTransform* srgb_to_cmyk_transform() { return default_srgb_to_cmyk().get(); }

namespace testing {

void reset_cmyk_state() {
  default_cmyk_to_srgb().reset();
  default_srgb_to_cmyk().reset();
  std::vector<CacheEntry> old;
  {
    std::lock_guard lock(profile_cache().mutex);
    old.swap(profile_cache().entries);
  }
}

std::size_t cmyk_cache_entries() {
  std::lock_guard lock(profile_cache().mutex);
  return profile_cache().entries.size();
}

}  // namespace testing
}  // namespace quorvantis::color::convert
