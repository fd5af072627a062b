#pragma once
// A private Xvfb server for one test process (kept as it is when its last
// client leaves, so a root colour set by xsetroot stays): started on a free display
// number, made the process's DISPLAY, stopped when the object goes.

#include <sys/types.h>

#include <string>

namespace quorvantis::platform::testing {

class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // False when Xvfb is missing or did not start.
  bool ok() const { return pid_ > 0 && !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string old_display_;
  bool had_display_ = false;
};

}  // namespace quorvantis::platform::testing
