#include "app_commands.h"

#include "quorvantis/engine/job_run.h"

namespace quorvantis::ui::test_support {

namespace {

using Json = nlohmann::json;

engine::Enabled allowed(const engine::Session&) { return {}; }

engine::Reply run_test_cmd(engine::Session&, const Json& params) {
  CommandProbe& p = command_probe();
  ++p.calls;
  p.last_params = params;
  if (p.fail) return std::unexpected(engine::failed(*p.fail));
  return Json{{"value", 1}};
}

engine::Reply run_test_job(engine::Session& s, const Json& params) {
  CommandProbe& p = command_probe();
  ++p.calls;
  p.last_params = params;
  std::shared_ptr<Gate> gate = p.gate;
  std::optional<std::string> fail = p.job_fail;
  return engine::jobs::run(
      s, p.job_label, p.job_bound,
      [gate, fail](engine::JobCtx& ctx) -> std::expected<int, engine::EngineError> {
        ctx.progress(0.25f, "working");
        while (!gate->wait_for(std::chrono::milliseconds(5)))
          if (ctx.cancelled()) return std::unexpected(engine::EngineError::Cancelled{});
        if (fail) return std::unexpected(engine::failed(*fail));
        return 7;
      },
      [](engine::Session&, int v) -> engine::Reply { return Json{{"value", v}}; });
}

// Rows the engine refuses today, standing in with their calls recorded.
template <const char* Id>
engine::Reply run_recorded(engine::Session&, const Json& params) {
  command_probe().recorded.emplace_back(Id, params);
  return Json{{"ran", Id}};
}
constexpr char kRasterizeType[] = "layer.rasterize.type";
constexpr char kPickAt[] = "layer.pickAt";
constexpr char kRevert[] = "file.revert";

engine::Reply run_copy(engine::Session& s, const Json&) {
  s.clipboard = command_probe().clipboard;
  return Json(nullptr);
}

const engine::Registry& registry() {
  static const engine::Registry r([] {
    std::vector<engine::CommandSpec> rows{
        engine::CommandSpec{"test.cmd", "Test", {}, "{}", &allowed, &run_test_cmd, std::nullopt, true},
        engine::CommandSpec{"test.job", "Test Job", {}, "{}", &allowed, &run_test_job, std::nullopt, true},
        engine::CommandSpec{"brush.presets.importAbr", "Import Brushes", {}, "{}", &allowed, &run_test_job,
                            std::nullopt, true},
        engine::CommandSpec{"edit.copy", "Copy", {}, "{}", &allowed, &run_copy, std::nullopt, false},
        engine::CommandSpec{kRasterizeType, "Rasterize Type", {}, "{}", &allowed, &run_recorded<kRasterizeType>,
                            std::nullopt, true},
        engine::CommandSpec{kPickAt, "Pick Layer", {}, "{}", &allowed, &run_recorded<kPickAt>, std::nullopt, true},
        engine::CommandSpec{kRevert, "Revert", {}, "{}", &allowed, &run_recorded<kRevert>, std::nullopt, true},
        engine::CommandSpec{"timeline.setFrame", "Go to Frame", {}, "{}", &allowed, &run_test_cmd, std::nullopt,
                            false}};
    for (const engine::CommandSpec& built : engine::commands::registry().specs) rows.push_back(built);
    return rows;
  }());
  return r;
}

}  // namespace

void Gate::open() {
  {
    std::lock_guard lock(m_);
    open_ = true;
  }
  cv_.notify_all();
}

bool Gate::wait_for(std::chrono::milliseconds time) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, time, [&] { return open_; });
}

CommandProbe& command_probe() {
  static CommandProbe p;
  return p;
}

engine::Session test_session() {
  command_probe() = CommandProbe{};
  engine::Session s;
  s.registry = &registry();
  return s;
}

}  // namespace quorvantis::ui::test_support
