#pragma once
// Starting a job from a command handler. Heavy (it includes the JSON
// library through the reply type): include it only from .cpp files.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/jobs.h"

namespace quorvantis::engine::jobs {

// Starts a job. `work(JobCtx&)` returns
// std::expected<T, EngineError>; `apply(Session&, T)` returns a Reply.
// Outside a background dispatch both run at once on the calling thread and
// apply's reply is returned; otherwise the work starts on its own thread,
// the job is parked for dispatch, and the reply is {"job": id}. `bound`: the
// job works on the active document.
template <class Work, class Apply>
Reply run(Session& session, std::string label, bool bound, Work work, Apply apply) {
  using Result = std::invoke_result_t<Work&, JobCtx&>;
  using T = typename Result::value_type;
  // Held by shared pointers so that move-only work and completions fit the
  // copyable function wrappers.
  auto w = std::make_shared<Work>(std::move(work));
  auto a = std::make_shared<Apply>(std::move(apply));
  ErasedWork erased_work = [w](JobCtx& ctx) -> JobMessage {
    Result r = (*w)(ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    return Box::of<T>(std::move(*r));
  };
  Completion erased_apply = [a](Session& s, Box box) -> Reply {
    T* value = box.get<T>();
    if (!value) return std::unexpected(failed("internal error: job result type mismatch"));
    return (*a)(s, std::move(*value));
  };
  return run_erased(session, std::move(label), bound, std::move(erased_work), std::move(erased_apply));
}

}  // namespace quorvantis::engine::jobs
