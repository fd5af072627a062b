#pragma once
// Sessions over small documents built in code, and a command table of test
// rows whose handlers and enabled tests the tests steer through one probe.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvantis/doc/document.h"
#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/job_run.h"
#include "quorvantis/engine/session.h"

namespace qv_engine {

using namespace quorvantis;
using namespace quorvantis::engine;
using json = nlohmann::json;

constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};

// What the test rows do: the handler and enabled test of the next dispatch.
struct Probe {
  int calls = 0;
  json last_params;
  std::function<Reply(Session&, const json&)> run;  // empty: reply null
  std::optional<std::string> refusal;               // the enabled test's reason
  std::optional<doc::LayerId> active_seen;          // the active layer the enabled test saw
};

inline Probe& probe() {
  static Probe p;
  return p;
}

inline Reply probe_run(Session& s, const json& params) {
  Probe& p = probe();
  ++p.calls;
  p.last_params = params;
  if (p.run) return p.run(s, params);
  return json(nullptr);
}

inline Enabled probe_enabled(const Session& s) {
  Probe& p = probe();
  if (const DocState* st = s.active_state()) p.active_seen = st->active;
  if (p.refusal) return std::unexpected(*p.refusal);
  return {};
}

inline Reply undo_run(Session& s, const json&) { return json(s.undo()); }

inline CommandSpec row(std::string_view id, bool recordable = true) {
  return CommandSpec{id, "Test", {}, "{}", &probe_enabled, &probe_run, std::nullopt, recordable};
}

// The test table: rows named like the commands whose ids dispatch treats
// specially, all served by the probe.
inline const Registry& test_registry() {
  static const Registry r([] {
    std::vector<CommandSpec> rows{row("test.cmd"),
                                  row("test.query", false),
                                  row("view.test"),
                                  row("select.drop"),
                                  row("image.adjustments.curves"),
                                  row("layer.newAdjustmentLayer.levels"),
                                  row("paint.stroke"),
                                  row("filter.test"),
                                  row("layer.smartFilter.test"),
                                  row("file.new")};
    rows.push_back(CommandSpec{"edit.undo", "Undo", {}, "{}", &commands::can_undo, &undo_run, "Cmd+Z", true});
    for (const CommandSpec& built : commands::registry().specs) rows.push_back(built);
    return rows;
  }());
  return r;
}

// A session on the test table with the probe reset.
inline Session test_session() {
  probe() = Probe{};
  Session s;
  s.registry = &test_registry();
  return s;
}

// A 512 x 256 RGB document with `n` raster layers "L0", "L1", ... bottom to top.
inline doc::Document document(std::size_t n = 2) {
  doc::Document d = doc::Document::create("doc", 512, 256, color::ColorMode::Rgb, color::SampleType::U8);
  for (std::size_t i = 0; i < n; ++i) d.layers.push_back(doc::Layer::raster("L" + std::to_string(i), kRgba8));
  return d;
}

inline std::vector<doc::LayerId> ids(const doc::Document& d) {
  std::vector<doc::LayerId> out;
  for (const doc::Layer& l : d.layers) out.push_back(l.id);
  return out;
}

// Sets the pixel (x, y) of a raster layer in an edit.
inline Reply paint(Session& s, doc::LayerId layer, std::int32_t x, float v, std::string_view label = "Paint") {
  auto r = s.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    auto* surface = std::get_if<raster::Surface>(&d.layer_mut(layer)->content);
    const float px[4] = {v, v, v, 1.0f};
    surface->write_pixel(x, 0, px);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

// A gate a worker waits at until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Makes the probe start a job labelled `label` whose work reports progress
// 0.25 "working", opens `arrived` (when given), waits at `gate` and then
// yields `value`; its completion replies {"value": value}.
inline void probe_starts_job(std::shared_ptr<Gate> gate, std::string label = "Blur", bool bound = true, int value = 7,
                             std::shared_ptr<Gate> arrived = nullptr) {
  probe().run = [gate, label, bound, value, arrived](Session& s, const json&) -> Reply {
    return jobs::run(
        s, label, bound,
        [gate, value, arrived](JobCtx& ctx) -> std::expected<int, EngineError> {
          ctx.progress(0.25f, "working");
          if (arrived) arrived->open();
          gate->wait();
          return value;
        },
        [](Session&, int v) -> Reply { return json{{"value", v}}; });
  };
}

// Polls until `n` events have arrived; polling never blocks, so this
// finishes as soon as the workers have sent.
inline std::vector<JobEvent> poll_until(Session& s, std::size_t n) {
  std::vector<JobEvent> events;
  while (events.size() < n) {
    for (JobEvent& e : s.poll_jobs()) events.push_back(std::move(e));
    std::this_thread::yield();
  }
  return events;
}

}  // namespace qv_engine
