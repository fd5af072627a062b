#include "quorvantis/color/cms_seam.h"

#include <mutex>
#include <utility>

namespace quorvantis::color {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<const CmsEngine> engine;
};

// Never destroyed, so a worker still converting at exit finds the engine.
Installed& installed() {
  static Installed& i = *new Installed;
  return i;
}

}  // namespace

void install_cms_engine(std::shared_ptr<const CmsEngine> engine) {
  std::shared_ptr<const CmsEngine> old;
  {
    std::lock_guard lock(installed().mutex);
    old = std::exchange(installed().engine, std::move(engine));
  }
  // `old` is released outside the lock.
}

std::shared_ptr<const CmsEngine> cms_engine() {
  std::lock_guard lock(installed().mutex);
  return installed().engine;
}

}  // namespace quorvantis::color
