#pragma once
// Cancellation and progress for long computations. Both hooks are borrowed
// callables: the caller owns them, they outlive the call and may be invoked
// from several pool threads at once.
//
// An interruptible operation comes as `op_with(..., const Hooks&)` returning
// result-or-Cancelled, plus where needed a plain `op(...)` that passes
// default_hooks(). It polls `cancelled` once per unit of work and reports the
// fraction of the whole operation done at the same boundaries.

#include "quorvantis/base/par.h"

namespace quorvantis::raster::interrupt {

// True means: stop now.
using CancelCheck = base::par::FunctionRef<bool()>;
// Fraction of the whole computation done, 0..1.
using ProgressSink = base::par::FunctionRef<void(float)>;

struct Hooks {
  CancelCheck cancelled;
  ProgressSink progress;
};

// The outcome of a computation whose check answered true. Carries nothing:
// the engine words the message.
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};

bool never() noexcept;
void ignore(float fraction) noexcept;

// (never, ignore): for callers that neither cancel nor watch progress.
const Hooks& default_hooks() noexcept;

// Progress of a sub-step mapped into [from, to] of its parent's range:
// f becomes from + (to - from) x f; a value that is not finite is dropped,
// a finite one clamped to 0..1 before it reaches the parent.
//
//   SubStep first{hooks, 0.0f, 0.9f};
//   auto r = blur_with(..., first.hooks());
//
// The SubStep must outlive every use of the hooks it hands out.
class SubStep {
 public:
  SubStep(const Hooks& parent, float from, float to) noexcept : parent_(parent), from_(from), span_(to - from) {}
  SubStep(const SubStep&) = delete;
  SubStep& operator=(const SubStep&) = delete;

  void operator()(float fraction) const;
  // The parent's check with this step's mapped sink.
  Hooks hooks() const noexcept { return Hooks{parent_.cancelled, *this}; }

 private:
  const Hooks& parent_;
  float from_;
  float span_;
};

}  // namespace quorvantis::raster::interrupt
