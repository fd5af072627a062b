#include "quorvantis/algo/noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "hash.h"
#include "quorvantis/base/numbers.h"

namespace quorvantis::algo::noise {

std::vector<float> add(const image::Image& img, const Rect& out, bool alpha, Distribution distribution,
                       bool monochromatic, float amount, std::uint32_t seed) {
  std::vector<float> result = img.crop(out);
  const std::size_t n = img.channels;
  if (n == 0) return result;
  const float h = base::nan_max(amount, 0.0f) / 100.0f * 0.5f;
  const std::size_t colours = alpha ? n - 1 : n;
  std::size_t i = 0;
  for (std::int32_t y = out.y0; y < out.y1; ++y)
    for (std::int32_t x = out.x0; x < out.x1; ++x, i += n) {
      float* px = result.data() + i;
      if (alpha && !(px[n - 1] > 0.0f)) continue;
      const std::uint32_t k = detail::pixel_key(x, y, seed);
      for (std::size_t c = 0; c < colours; ++c) {
        const auto cc = static_cast<std::uint32_t>(c);
        float v;
        if (distribution == Distribution::Uniform) {
          const std::uint32_t e = monochromatic ? 0u : cc * 0xCB1AB31Fu;
          v = (detail::unit(k ^ e) - 0.5f) * 2.0f * h;
        } else {
          const std::uint32_t o = monochromatic ? 0u : cc * 0x9635663Eu;
          const float a = std::max(detail::unit(k ^ (o + 0x2188AB3Bu)), 1e-7f);
          const float t = detail::unit(k ^ (o + 0xECA35E5Au));
          v = std::sqrt(-2.0f * std::log(a)) * std::cos(6.2831855f * t) * h * 0.5f;
        }
        px[c] += v;
      }
    }
  return result;
}

namespace {

std::int64_t isqrt(std::int64_t v) {
  if (v <= 0) return 0;
  auto s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
  while (s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool total_lt(float a, float b) { return base::total_less(a, b); }

bool exact_level(float v, std::uint32_t& level) {
  const float l = std::round(v * 255.0f);
  if (!(l >= 0.0f && l <= 255.0f) || l / 255.0f != v) return false;
  level = static_cast<std::uint32_t>(l);
  return true;
}

float dust_rule(bool dust, float v, float median, float t) {
  if (!dust) return median;
  return std::abs(v - median) <= t ? v : median;
}

// The source as the median reads it: 0 outside the image.
float at(const image::Image& img, std::int32_t x, std::int32_t y, std::size_t c) {
  return img.rect.contains(x, y) ? img.data[img.index(x, y) + c] : 0.0f;
}

std::vector<float> median_direct(const image::Image& img, const Rect& out, bool dust, float t) {
  std::vector<float> result = img.crop(out);
  const std::size_t n = img.channels;
  std::size_t i = 0;
  float window[9];
  for (std::int32_t y = out.y0; y < out.y1; ++y)
    for (std::int32_t x = out.x0; x < out.x1; ++x, i += n)
      for (std::size_t c = 0; c < n; ++c) {
        std::size_t k = 0;
        for (std::int32_t dy = -1; dy <= 1; ++dy)
          for (std::int32_t dx = -1; dx <= 1; ++dx) window[k++] = at(img, x + dx, y + dy, c);
        std::nth_element(window, window + 4, window + 9, total_lt);
        result[i + c] = dust_rule(dust, result[i + c], window[4], t);
      }
  return result;
}

// A histogram of ranks with a coarse count per bucket of 2^s levels, and
// the window's median found by walking a level pointer.
class RankHistogram {
 public:
  RankHistogram(std::size_t levels, std::size_t m) : m_(m) {
    const auto root = static_cast<std::uint64_t>(std::max<std::int64_t>(isqrt(static_cast<std::int64_t>(levels)), 1));
    shift_ = static_cast<unsigned>(std::bit_width(root));
    fine_.assign(levels, 0);
    coarse_.assign((levels + (std::size_t{1} << shift_) - 1) >> shift_, 0);
  }
  void add(std::uint32_t rank) {
    ++fine_[rank];
    ++coarse_[rank >> shift_];
    if (rank < p_) ++below_;
  }
  // Takes out the ranks at base[leave[k]] and puts in those at
  // base[enter[k]], for every k.
  void exchange(const std::uint32_t* base, std::span<const std::ptrdiff_t> leave,
                std::span<const std::ptrdiff_t> enter) {
    std::uint32_t* fine = fine_.data();
    std::uint32_t* coarse = coarse_.data();
    const std::size_t p = p_;
    const unsigned s = shift_;
    std::size_t below = below_;
    for (std::size_t k = 0; k < leave.size(); ++k) {
      const std::uint32_t a = base[leave[k]], b = base[enter[k]];
      --fine[a];
      --coarse[a >> s];
      below -= a < p;
      ++fine[b];
      ++coarse[b >> s];
      below += b < p;
    }
    below_ = below;
  }
  // The rank holding the m-th smallest sample of the window.
  std::size_t median() {
    const std::size_t bucket = std::size_t{1} << shift_;
    const std::size_t mask = bucket - 1;
    for (;;) {
      if (m_ < below_) {
        if ((p_ & mask) == 0 && p_ > 0 && m_ < below_ - coarse_[(p_ >> shift_) - 1]) {
          below_ -= coarse_[(p_ >> shift_) - 1];
          p_ -= bucket;
        } else {
          --p_;
          below_ -= fine_[p_];
        }
      } else if (m_ >= below_ + fine_[p_]) {
        if ((p_ & mask) == 0 && m_ >= below_ + coarse_[p_ >> shift_]) {
          below_ += coarse_[p_ >> shift_];
          p_ += bucket;
        } else {
          below_ += fine_[p_];
          ++p_;
        }
      } else {
        return p_;
      }
    }
  }

 private:
  std::size_t m_;
  unsigned shift_ = 0;
  std::vector<std::uint32_t> fine_, coarse_;
  std::size_t p_ = 0;
  std::size_t below_ = 0;
};

std::vector<float> median_ranked(const image::Image& img, const Rect& out, bool dust, float t, std::int32_t r) {
  std::vector<float> result = img.crop(out);
  const std::size_t n = img.channels;
  const std::vector<std::int32_t> half = disc_half_widths(r);
  std::size_t count = 0;
  for (std::int32_t w : half) count += 2 * static_cast<std::size_t>(w) + 1;
  const std::size_t m = (count - 1) / 2;
  const Rect e{base::sat_sub(out.x0, r), base::sat_sub(out.y0, r), base::sat_add(out.x1, r), base::sat_add(out.y1, r)};
  const auto ew = static_cast<std::size_t>(e.width()), eh = static_cast<std::size_t>(e.height());
  const auto ow = static_cast<std::size_t>(out.width()), oh = static_cast<std::size_t>(out.height());
  const auto w_of = [&](std::int64_t d) { return half[static_cast<std::size_t>(d + r)]; };
  std::vector<float> samples(ew * eh), table;
  std::vector<std::uint32_t> ranks(ew * eh);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t j = 0; j < eh; ++j)
      for (std::size_t i = 0; i < ew; ++i)
        samples[j * ew + i] = at(img, static_cast<std::int32_t>(e.x0 + std::int64_t(i)),
                                 static_cast<std::int32_t>(e.y0 + std::int64_t(j)), c);
    bool levels8 = true;
    for (std::size_t k = 0; k < samples.size() && levels8; ++k) levels8 = exact_level(samples[k], ranks[k]);
    if (levels8) {
      table.resize(256);
      for (std::size_t l = 0; l < 256; ++l) table[l] = static_cast<float>(l) / 255.0f;
    } else {
      table = samples;
      std::sort(table.begin(), table.end(), total_lt);
      table.erase(std::unique(table.begin(), table.end(), same_bits), table.end());
      for (std::size_t k = 0; k < samples.size(); ++k)
        ranks[k] = static_cast<std::uint32_t>(std::lower_bound(table.begin(), table.end(), samples[k], total_lt) -
                                              table.begin());
    }
    RankHistogram hist(table.size(), m);
    // Window positions are in E's coordinates: output (x, y) sits at
    // (x + r, y + r).
    const auto rank_at = [&](std::int64_t ex, std::int64_t ey) {
      return ranks[static_cast<std::size_t>(ey) * ew + static_cast<std::size_t>(ex)];
    };
    for (std::int64_t dy = -r; dy <= r; ++dy)
      for (std::int64_t dx = -w_of(dy); dx <= w_of(dy); ++dx) hist.add(rank_at(r + dx, r + dy));
    const auto emit = [&](std::size_t ox, std::size_t oy) {
      const float med = table[hist.median()];
      float& o = result[(oy * ow + ox) * n + c];
      o = dust_rule(dust, o, med, t);
    };
    // Offsets, from the window's top-left sample, of the samples that leave
    // and enter on each kind of step.
    const std::size_t side = 2 * static_cast<std::size_t>(r) + 1;
    std::vector<std::ptrdiff_t> right_out(side), right_in(side), left_out(side), left_in(side), down_out(side),
        down_in(side);
    const auto ew_i = static_cast<std::ptrdiff_t>(ew);
    for (std::int64_t d = -r; d <= r; ++d) {
      const auto k = static_cast<std::size_t>(d + r);
      const std::ptrdiff_t row = (r + d) * ew_i, w = w_of(d);
      right_out[k] = row + r - w - 1;
      right_in[k] = row + r + w;
      left_out[k] = row + r + w + 1;
      left_in[k] = row + r - w;
      down_out[k] = (r - 1 - w) * ew_i + r + d;
      down_in[k] = (r + w) * ew_i + r + d;
    }
    std::int64_t x = 0;
    for (std::size_t oy = 0; oy < oh; ++oy) {
      // Positions of the window are taken at (x, y) of the output.
      const auto at_xy = [&](std::int64_t px) { return ranks.data() + oy * ew + static_cast<std::size_t>(px); };
      if (oy > 0) hist.exchange(at_xy(x), down_out, down_in);
      const bool rightwards = oy % 2 == 0;
      emit(static_cast<std::size_t>(x), oy);
      for (std::size_t step = 1; step < ow; ++step) {
        if (rightwards) {
          ++x;
          hist.exchange(at_xy(x), right_out, right_in);
        } else {
          --x;
          hist.exchange(at_xy(x), left_out, left_in);
        }
        emit(static_cast<std::size_t>(x), oy);
      }
    }
  }
  return result;
}

}  // namespace

std::vector<std::int32_t> disc_half_widths(std::int32_t r) {
  std::vector<std::int32_t> half;
  if (r < 0) return half;
  const std::int64_t rr = std::int64_t{r} * (std::int64_t{r} + 1);
  half.reserve(2 * static_cast<std::size_t>(r) + 1);
  for (std::int64_t dy = -r; dy <= r; ++dy) half.push_back(static_cast<std::int32_t>(isqrt(rr - dy * dy)));
  return half;
}

std::vector<float> median(const image::Image& img, const Rect& out, bool dust, float radius, float threshold) {
  const std::int32_t r = base::sat_cast<std::int32_t>(std::round(base::nan_max(radius, 0.0f)));
  if (r == 0 || out.is_empty() || img.channels == 0) return img.crop(out);
  const float t = threshold / 255.0f;
  if (r == 1) return median_direct(img, out, dust, t);
  return median_ranked(img, out, dust, t, r);
}

}  // namespace quorvantis::algo::noise
