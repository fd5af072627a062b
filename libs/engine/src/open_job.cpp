// The open-file job: reading and decoding on a thread of its own, adding the
// document on the session's thread.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/job_run.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/io/import.h"

namespace quorvantis::engine {

using json = base::json::Value;

std::expected<Dispatched, EngineError> Session::start_open(std::string name, OpenSource source) {
  const std::string label = fmt::format("Opening {}", name);
  const bool had_pending = job_table.pending.has_value();
  const bool outer_background = job_table.background;
  job_table.background = true;

  auto work = [name, source](JobCtx& ctx) -> std::expected<io::ImportResult, EngineError> {
    ctx.progress(0.0f, "Reading");
    format::FileBytes read;
    std::shared_ptr<const std::vector<std::uint8_t>> given;
    std::span<const std::uint8_t> bytes;
    const auto* p = std::get_if<OpenSource::Path>(&source.value);
    if (p && is_bundle_folder(p->path)) {
      ctx.progress(0.02f, "Decoding");
      const JobStage stage(ctx, 0.02f, 1.0f);
      auto loaded = import_bundle_folder(p->path, stage.hooks());
      if (!loaded) {
        if (loaded.error().kind() == io::IoErrorKind::Cancelled) return std::unexpected(EngineError::Cancelled{});
        return std::unexpected(failed(loaded.error().text()));
      }
      return std::move(*loaded);
    }
    if (p) {
      // A large file is read by several threads into memory nobody zero-fills first.
      auto whole = format::read_whole_file(p->path);
      if (!whole) return std::unexpected(failed(fmt::format("{}: {}", p->path, whole.error().text)));
      read = std::move(*whole);
      bytes = read.bytes();
    } else {
      given = std::get<OpenSource::Bytes>(source.value).bytes;
      if (given) bytes = *given;
    }
    if (ctx.cancelled()) return std::unexpected(EngineError::Cancelled{});
    ctx.progress(0.02f, "Decoding");
    const JobStage stage(ctx, 0.02f, 1.0f);
    auto imported = io::import_with(name, bytes, stage.hooks());
    if (!imported) {
      if (imported.error().kind() == io::IoErrorKind::Cancelled) return std::unexpected(EngineError::Cancelled{});
      return std::unexpected(failed(imported.error().text()));
    }
    return std::move(*imported);
  };
  auto apply = [name](Session& s, io::ImportResult result) -> Reply {
    json color = s.color.open_policy(result.document);
    const std::size_t index = s.add_document(std::move(result.document), std::nullopt);
    s.docs[index].detached = result.source_read_only;
    json warnings = json::array();
    for (std::string& w : result.warnings) warnings.push_back(std::move(w));
    return json{{"document", index}, {"name", name}, {"warnings", std::move(warnings)}, {"color", std::move(color)}};
  };
  Reply started = jobs::run(*this, label, false, std::move(work), std::move(apply));
  job_table.background = outer_background;

  if (!started) {
    // A job parked by this call despite the failure is let go.
    if (!had_pending && job_table.pending) {
      job_table.pending->shared->cancelled.store(true);
      if (job_table.pending->handle) job_table.handles.push_back(std::move(*job_table.pending->handle));
      job_table.pending.reset();
    }
    return std::unexpected(std::move(started.error()));
  }
  Running job = std::move(*job_table.pending);
  job_table.pending.reset();
  job.command = "file.open";
  job.params = base::JsonValue(json{{"name", name}});
  job.recordable = false;
  const JobId id = job.id;
  job_table.running.push_back(std::move(job));
  return Dispatched{Dispatched::Job{id}};
}

}  // namespace quorvantis::engine
