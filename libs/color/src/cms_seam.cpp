#include "quorvantis/color/cms_seam.h"

#include <mutex>
#include <utility>

namespace quorvantis::color {
namespace {

std::mutex engine_mutex;
std::shared_ptr<const CmsEngine> installed_engine;

}  // namespace

void install_cms_engine(std::shared_ptr<const CmsEngine> engine) {
  std::shared_ptr<const CmsEngine> old;
  {
    std::lock_guard lock(engine_mutex);
    old = std::exchange(installed_engine, std::move(engine));
  }
  // `old` is released outside the lock.
}

std::shared_ptr<const CmsEngine> cms_engine() {
  std::lock_guard lock(engine_mutex);
  return installed_engine;
}

}  // namespace quorvantis::color
