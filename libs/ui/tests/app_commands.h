#pragma once
// A command table of test rows for the application tests, steered through
// one probe: a plain command, commands that start a real background job
// waiting at a gate ("test.job", and the brush import), and a copy that
// fills the internal clipboard, and a frame change that only records its
// call like the plain command, and recording stand-ins for rows the engine
// refuses today; the engine's own rows follow them.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/session.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::ui::test_support {

// A gate a job's worker waits at until the test opens it (or the job is
// cancelled, as a session going away does).
class Gate {
 public:
  void open();
  // Whether the gate opened within the time.
  bool wait_for(std::chrono::milliseconds time);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct CommandProbe {
  int calls = 0;
  nlohmann::json last_params;
  // "test.cmd" fails with this text when set.
  std::optional<std::string> fail;
  // "test.job": its label, whether it works on the active document, and
  // the gate its worker waits at.
  std::string job_label = "Blur";
  bool job_bound = true;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  // The job's work fails with this text when set.
  std::optional<std::string> job_fail;
  // Calls of the stand-in rows ("layer.rasterize.type", "layer.pickAt",
  // "file.revert"), in order.
  std::vector<std::pair<std::string, nlohmann::json>> recorded;
  // What "edit.copy" puts on the internal clipboard.
  std::optional<raster::Surface> clipboard;
};
CommandProbe& command_probe();

// A session on the test table, the probe reset.
engine::Session test_session();

}  // namespace quorvantis::ui::test_support
