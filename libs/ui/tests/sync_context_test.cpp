#include <gtest/gtest.h>

#include <cstdlib>

#include "frame_harness.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui {
namespace {

using test_support::Harness;

// QUORVANTIS_LOCALE decides "auto" for the length of a test.
class LocaleScope {
 public:
  explicit LocaleScope(const char* value) {
    ::setenv("QUORVANTIS_LOCALE", value, 1);
    i18n::system::reset_system_tags_for_tests();
  }
  ~LocaleScope() {
    ::unsetenv("QUORVANTIS_LOCALE");
    i18n::system::reset_system_tags_for_tests();
  }
};

TEST(SyncContext, FontsAreInstalledOnlyWhenTheLanguageChanges) {
  const LocaleScope locale("en_GB.UTF-8");
  Harness h;
  int installs = 0;
  auto frame = [&](const char* pref) {
    h.frame([&](Region& r) { installs += i18n::sync_context(r.ctx(), pref) ? 1 : 0; });
  };
  for (int i = 0; i < 5; ++i) frame("en");
  EXPECT_EQ(installs, 1) << "the first frame installs, later ones do not";
  frame("auto");
  EXPECT_EQ(installs, 1) << "auto resolves to the same English";
  frame("fr");
  EXPECT_EQ(i18n::current().code(), "fr");
  frame("fr_CA");
  frame("EN");
  EXPECT_EQ(installs, 3) << "to French and back";
  EXPECT_EQ(i18n::current().code(), "en");
  i18n::set_current(i18n::Lang::english());
}

TEST(SyncContext, ChangedLanguageAsksForARepaint) {
  Harness h;
  h.frame([&](Region& r) { i18n::sync_context(r.ctx(), "en"); });
  const FrameOutput same = h.frame([&](Region& r) { i18n::sync_context(r.ctx(), "en"); });
  const FrameOutput changed = h.frame([&](Region& r) { i18n::sync_context(r.ctx(), "fr"); });
  EXPECT_EQ(changed.repaint_delay, 0.0);
  EXPECT_NE(same.repaint_delay, 0.0);
  i18n::set_current(i18n::Lang::english());
}

}  // namespace
}  // namespace quorvantis::ui
