#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvantis/base/hash.h"
#include "quorvantis/color/color.h"
#include "quorvantis/color/convert.h"

namespace quorvantis::color::convert {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- A fake engine ---------------------------------------------------------
// Profile bytes: the first byte says what they are ('C' CMYK, 'R' RGB,
// 'X' CMYK whose transforms cannot be built; anything else is unreadable).
// Its transforms write a tag into every output so that a test can tell
// which one ran, and remember the inputs they were given.

struct FakeProfile : CmsProfile {
  char kind = 'C';
  std::uint64_t hash = 0;
  std::string id;
  bool is_cmyk() const override { return kind != 'R'; }
  std::uint64_t content_hash() const override { return hash; }
};

struct FakeTransform : CmsTransform {
  float tag = 0;
  std::size_t inputs = 0;
  mutable std::mutex mutex;
  mutable std::vector<float> last_input;
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    {
      std::lock_guard lock(mutex);
      last_input.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(inputs));
    }
    for (float& v : out) v = tag;
  }
};

std::vector<std::uint8_t> coated_bytes() { return {'C', 'o', 'a', 't', 'e', 'd'}; }

struct FakeEngine : CmsEngine {
  bool builtins_available = true;
  mutable std::atomic<int> parses{0};
  mutable std::atomic<int> transforms_built{0};
  mutable std::mutex mutex;
  mutable std::vector<CmsTransformOptions> options_seen;

  std::shared_ptr<const CmsProfile> make_profile(std::span<const std::uint8_t> bytes, std::string id) const {
    if (bytes.empty() || (bytes[0] != 'C' && bytes[0] != 'R' && bytes[0] != 'X')) return nullptr;
    auto p = std::make_shared<FakeProfile>();
    p->kind = static_cast<char>(bytes[0]);
    p->hash = base::fnv1a64(bytes);
    p->id = std::move(id);
    return p;
  }
  std::shared_ptr<const CmsProfile> parse(std::span<const std::uint8_t> icc) const override {
    ++parses;
    return make_profile(icc, std::string(reinterpret_cast<const char*>(icc.data()), icc.size()));
  }
  std::shared_ptr<const CmsProfile> builtin(std::string_view id) const override {
    if (!builtins_available) return nullptr;
    static const auto srgb = make_profile(std::vector<std::uint8_t>{'R', 's'}, "srgb");
    static const auto coated = make_profile(coated_bytes(), "coated-cmyk");
    if (id == "srgb") return srgb;
    if (id == "coated-cmyk") return coated;
    return nullptr;
  }
  std::shared_ptr<const CmsTransform> make_transform(const std::shared_ptr<const CmsProfile>& source,
                                                     const std::shared_ptr<const CmsProfile>& destination,
                                                     const CmsTransformOptions& options) const override {
    const auto& s = static_cast<const FakeProfile&>(*source);
    const auto& d = static_cast<const FakeProfile&>(*destination);
    if (s.kind == 'X' || d.kind == 'X') return nullptr;
    {
      std::lock_guard lock(mutex);
      options_seen.push_back(options);
    }
    ++transforms_built;
    auto t = std::make_shared<FakeTransform>();
    t->inputs = s.is_cmyk() ? 4 : 3;
    t->tag = tag_of(s.id, d.id);
    return t;
  }
  // Distinct outputs per profile pair: defaults give 0.25 / 0.75, document
  // profiles give their first payload byte / 100 (+ 0.5 towards CMYK).
  static float tag_of(const std::string& from, const std::string& to) {
    if (from == "coated-cmyk") return 0.25f;
    if (to == "coated-cmyk") return 0.75f;
    if (to == "srgb") return static_cast<float>(from.at(1)) / 100.0f;
    return static_cast<float>(to.at(1)) / 100.0f + 0.5f;
  }
};

IccBytes icc(std::initializer_list<std::uint8_t> bytes) { return std::make_shared<const std::vector<std::uint8_t>>(bytes); }

class WithEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_shared<FakeEngine>();
    install_cms_engine(engine);
    testing::reset_cmyk_state();
  }
  void TearDown() override {
    install_cms_engine(nullptr);
    testing::reset_cmyk_state();
  }
  std::shared_ptr<FakeEngine> engine;
};

const std::vector<float>& last_input(const CmsTransform& t) { return static_cast<const FakeTransform&>(t).last_input; }

// ---- Formulas (no engine) --------------------------------------------------

TEST(CmykFormula, WithoutEngineOrSpace) {
  testing::reset_cmyk_state();
  EXPECT_EQ(cmyk_to_srgb_transform(), nullptr);
  EXPECT_EQ(srgb_to_cmyk_transform(), nullptr);
  struct ToRgb {
    std::array<float, 4> cmyk;
    std::array<float, 3> rgb;
  };
  const ToRgb to_rgb[] = {
      {{0, 0, 0, 0}, {1, 1, 1}},
      {{0, 0, 0, 1}, {0, 0, 0}},
      {{1, 0.5f, 0, 0.5f}, {0, 0.25f, 0.5f}},
      {{1.5f, -1, 0, 0}, {-0.5f, 2, 1}},  // no clamping
  };
  for (const ToRgb& c : to_rgb) EXPECT_EQ(cmyk_to_rgb(c.cmyk), c.rgb);

  struct ToCmyk {
    std::array<float, 3> rgb;
    std::array<float, 4> cmyk;
  };
  const ToCmyk to_cmyk[] = {
      {{0, 0, 0}, {0, 0, 0, 1}},
      {{1, 0, 0}, {0, 1, 1, 0}},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0, 0.5f}},
      {{0.5f, 0.25f, 0}, {0, 0.5f, 1, 0.5f}},
      {{1e-6f, 0, 0}, {0, 0, 0, 1}},  // K rounds to the 0.999999 threshold
      {{2.0f, 1.0f, 0}, {0, 0.5f, 1, -1}},  // no clamping
  };
  for (const ToCmyk& c : to_cmyk) EXPECT_EQ(rgb_to_cmyk(c.rgb), c.cmyk);
  // Just below the threshold the division runs.
  auto near_black = rgb_to_cmyk({1e-5f, 0, 0});
  EXPECT_LT(near_black[3], 0.999999f);
  EXPECT_NEAR(near_black[1], 1.0f, 1e-3f);
  // The maximum ignores a NaN; the NaN channel itself stays NaN.
  auto with_nan = rgb_to_cmyk({kNaN, 0.5f, 0.25f});
  EXPECT_TRUE(std::isnan(with_nan[0]));
  EXPECT_EQ(with_nan[1], 0.0f);
  EXPECT_EQ(with_nan[2], 0.5f);
  EXPECT_EQ(with_nan[3], 0.5f);
}

TEST(LabFormula, WhiteAndBackAgain) {
  auto lab = srgb_to_lab({1, 1, 1});
  EXPECT_NEAR(lab[0], 100.0f, 1e-3f);
  EXPECT_NEAR(lab[1], 0.0f, 1e-3f);
  EXPECT_NEAR(lab[2], 0.0f, 1e-3f);
  for (float v : lab_to_srgb(lab[0], lab[1], lab[2])) EXPECT_NEAR(v, 1.0f, 1e-5f);
  for (float v : lab_to_srgb(0, 0, 0)) EXPECT_NEAR(v, 0.0f, 1e-6f);
}

TEST(LabFormula, KnownColoursAndRoundTrip) {
  // Mid grey: L* of 18.4 % luminance, no chroma.
  auto grey = srgb_to_lab({0.5f, 0.5f, 0.5f});
  EXPECT_NEAR(grey[0], 53.39f, 0.01f);
  EXPECT_NEAR(grey[1], 0.0f, 0.01f);
  EXPECT_NEAR(grey[2], 0.0f, 0.01f);
  // Pure sRGB red under D50 (Bradford-adapted primaries).
  auto red = srgb_to_lab({1, 0, 0});
  EXPECT_NEAR(red[0], 54.29f, 0.05f);
  EXPECT_NEAR(red[1], 80.8f, 0.2f);
  EXPECT_NEAR(red[2], 69.9f, 0.2f);
  // Dark values take the linear segments both ways.
  for (std::array<float, 3> rgb : {std::array<float, 3>{0.2f, 0.4f, 0.6f}, {0.01f, 0.02f, 0.005f}, {0.9f, 0.1f, 0.5f}}) {
    auto lab = srgb_to_lab(rgb);
    auto back = lab_to_srgb(lab[0], lab[1], lab[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], 2e-4f) << i;
  }
}

TEST(LabFormula, ClampsOnlyTheDisplayDirection) {
  for (float v : lab_to_srgb(100, 127, -128)) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  for (float v : lab_to_srgb(150, 0, 0)) EXPECT_NEAR(v, 1.0f, 1e-6f);
  EXPECT_GT(srgb_to_lab({2, 2, 2})[0], 100.0f);
  // A NaN on the way clamps like any other value: the result stays in 0..1.
  for (auto lab : {std::array<float, 3>{kNaN, 0, 0}, {50, kNaN, 0}, {50, 0, kNaN}})
    for (float v : lab_to_srgb(lab[0], lab[1], lab[2])) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  EXPECT_EQ(lab_to_srgb(kNaN, 0, 0), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

// ---- Default transforms ----------------------------------------------------

TEST_F(WithEngine, DefaultTransformsServeWhenNoSpaceIsInstalled) {
  EXPECT_EQ(cmyk_to_rgb({0, 0, 0, 0}), (std::array<float, 3>{0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(Color({ColorMode::Cmyk, {0, 0, 0, 0}, 1}).to_rgb(), (std::array<float, 3>{0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(rgb_to_cmyk({1.5f, -0.5f, kNaN}), (std::array<float, 4>{0.75f, 0.75f, 0.75f, 0.75f}));
  // The transform sees clamped inputs, a NaN unchanged.
  const auto& in = last_input(*srgb_to_cmyk_transform());
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0], 1.0f);
  EXPECT_EQ(in[1], 0.0f);
  EXPECT_TRUE(std::isnan(in[2]));
  EXPECT_EQ(engine->transforms_built, 2);
  for (const auto& o : engine->options_seen) EXPECT_EQ(o, (CmsTransformOptions{CmsIntent::RelativeColorimetric, true, true}));
}

TEST_F(WithEngine, DefaultTransformsAreBuiltOnceAcrossThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k)
        if (cmyk_to_rgb({0.1f, 0.2f, 0.3f, 0.4f})[0] != 0.25f) ++mismatches;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(engine->transforms_built, 1);
  EXPECT_EQ(cmyk_to_srgb_transform(), cmyk_to_srgb_transform());
}

TEST_F(WithEngine, AFailedDefaultBuildIsRemembered) {
  engine->builtins_available = false;
  EXPECT_EQ(cmyk_to_srgb_transform(), nullptr);
  EXPECT_EQ(cmyk_to_rgb({0, 0, 0, 0}), (std::array<float, 3>{1, 1, 1}));
  // A working engine later does not bring the failed transform back.
  engine->builtins_available = true;
  EXPECT_EQ(cmyk_to_srgb_transform(), nullptr);
  EXPECT_EQ(cmyk_to_rgb({0, 0, 0, 0}), (std::array<float, 3>{1, 1, 1}));
  // The other direction had not been asked for yet.
  EXPECT_NE(srgb_to_cmyk_transform(), nullptr);
}

// ---- for_profile -----------------------------------------------------------

TEST_F(WithEngine, ForProfileBuildsOncePerBuffer) {
  auto doc = icc({'C', 40});
  auto space = CmykSpace::for_profile(doc);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->profile_hash, base::fnv1a64("C("));
  EXPECT_EQ(engine->parses, 1);
  EXPECT_EQ(CmykSpace::for_profile(doc), space);
  auto copy_of_doc = doc;  // copies of a document share the buffer
  EXPECT_EQ(CmykSpace::for_profile(copy_of_doc), space);
  EXPECT_EQ(engine->parses, 1);
  // Equal bytes in another buffer get their own entry and space.
  auto twin = std::make_shared<const std::vector<std::uint8_t>>(*doc);
  auto twin_space = CmykSpace::for_profile(twin);
  ASSERT_NE(twin_space, nullptr);
  EXPECT_NE(twin_space, space);
  EXPECT_EQ(twin_space->profile_hash, space->profile_hash);
  EXPECT_EQ(engine->parses, 2);
  EXPECT_EQ(testing::cmyk_cache_entries(), 2u);
  for (const auto& o : engine->options_seen) EXPECT_EQ(o, (CmsTransformOptions{CmsIntent::RelativeColorimetric, true, true}));
}

TEST_F(WithEngine, ForProfileRemembersNothing) {
  EXPECT_EQ(CmykSpace::for_profile(nullptr), nullptr);
  EXPECT_EQ(testing::cmyk_cache_entries(), 0u);
  EXPECT_EQ(engine->parses, 0);
  struct Case {
    const char* what;
    IccBytes bytes;
  };
  const Case cases[] = {
      {"RGB profile", icc({'R', 1})},
      {"unreadable", icc({'?', 1})},
      {"empty", icc({})},
      {"transforms fail", icc({'X', 1})},
      {"built-in coated copy", std::make_shared<const std::vector<std::uint8_t>>(coated_bytes())},
  };
  int parses = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(CmykSpace::for_profile(c.bytes), nullptr) << c.what;
    EXPECT_EQ(engine->parses, ++parses) << c.what;
    EXPECT_EQ(CmykSpace::for_profile(c.bytes), nullptr) << c.what;
    EXPECT_EQ(engine->parses, parses) << c.what << ": parsed again";
  }
  EXPECT_EQ(testing::cmyk_cache_entries(), std::size(cases));
  EXPECT_EQ(engine->transforms_built, 0);
}

TEST_F(WithEngine, ForProfileForgetsFreedBuffers) {
  auto a = icc({'C', 1});
  auto b = icc({'C', 2});
  auto space_a = CmykSpace::for_profile(a);
  std::weak_ptr<const CmykSpace> watch_b = CmykSpace::for_profile(b);
  ASSERT_NE(space_a, nullptr);
  EXPECT_EQ(testing::cmyk_cache_entries(), 2u);
  b.reset();
  EXPECT_FALSE(watch_b.expired());  // the cache still holds it until the next call
  EXPECT_EQ(CmykSpace::for_profile(a), space_a);
  EXPECT_EQ(testing::cmyk_cache_entries(), 1u);
  EXPECT_TRUE(watch_b.expired());
  EXPECT_EQ(CmykSpace::for_profile(nullptr), nullptr);  // no profile: cache untouched
  a.reset();
  EXPECT_EQ(testing::cmyk_cache_entries(), 1u);
  EXPECT_EQ(CmykSpace::for_profile(icc({'R'})), nullptr);
  EXPECT_EQ(testing::cmyk_cache_entries(), 1u);
}

TEST_F(WithEngine, ForProfileWithoutEngineGivesNothing) {
  install_cms_engine(nullptr);
  EXPECT_EQ(CmykSpace::for_profile(icc({'C', 1})), nullptr);
  EXPECT_EQ(engine->parses, 0);
}

// ---- A document's own space -------------------------------------------------

TEST_F(WithEngine, AGivenSpaceComesFirst) {
  auto a = CmykSpace::for_profile(icc({'C', 10}));
  auto b = CmykSpace::for_profile(icc({'C', 20}));
  ASSERT_TRUE(a && b);
  const CmykSpace without_transforms{};
  const std::array<float, 4> cmyk{0.1f, 0.2f, 0.3f, 0.4f};
  struct Case {
    const char* name;
    const CmykSpace* space;
    float to_rgb, to_cmyk;
  };
  const Case cases[] = {{"document a", a.get(), 0.1f, 0.6f},
                        {"document b", b.get(), 0.2f, 0.7f},
                        {"none", nullptr, 0.25f, 0.75f},
                        {"a space without transforms", &without_transforms, 0.25f, 0.75f}};
  for (const Case& c : cases) {
    EXPECT_EQ(cmyk_to_rgb(cmyk, c.space)[0], c.to_rgb) << c.name;
    EXPECT_EQ(Color({ColorMode::Cmyk, cmyk, 1}).to_rgb(c.space)[0], c.to_rgb) << c.name;
    EXPECT_EQ(rgb_to_cmyk({2, 0.5f, -1}, c.space)[3], c.to_cmyk) << c.name;
  }
  EXPECT_EQ(last_input(*a->from_srgb), (std::vector<float>{1, 0.5f, 0}));
  EXPECT_EQ(last_input(*a->to_srgb), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST_F(WithEngine, ConcurrentMissesOnOneBufferKeepTheEarlierEntry) {
  auto doc = icc({'C', 30});
  std::vector<std::shared_ptr<const CmykSpace>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = CmykSpace::for_profile(doc); });
  for (auto& t : threads) t.join();
  for (const auto& s : got) ASSERT_NE(s, nullptr);
  // However many built, every later look-up answers one and the same space.
  auto later = CmykSpace::for_profile(doc);
  EXPECT_EQ(CmykSpace::for_profile(doc), later);
  EXPECT_EQ(engine->parses, static_cast<int>(testing::cmyk_cache_entries()));
}

}  // namespace
}  // namespace quorvantis::color::convert
