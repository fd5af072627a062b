#include <mutex>
#include <shared_mutex>
#include <string>

#include "quorvantis/ui/cjk_fonts.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/theme_fonts.h"

namespace quorvantis::ui::i18n {

namespace {
// Where the language last installed lives in the context's temporary memory.
const Id kInstalledLangId = Id::make("quorvantis.i18n.installed-language");
}  // namespace

bool sync_context(Context& ctx, std::string_view pref) {
  const Lang lang = Lang::from_pref(pref);
  set_current(lang);
  {
    std::shared_lock lock(ctx.rw_lock());
    if (ctx.memory().temp.get<Lang>(kInstalledLangId) == lang) return false;
  }
  {
    std::unique_lock lock(ctx.rw_lock());
    ctx.memory().temp.insert(kInstalledLangId, lang);
  }
  theme::install_fonts_with(ctx, cjk_fonts::Sources::system(std::string(lang.code())));
  ctx.request_repaint();
  return true;
}

}  // namespace quorvantis::ui::i18n
