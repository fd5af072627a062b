#pragma once
// The receiving side of a job's one-shot result channel.

#include <optional>

#include "quorvantis/engine/jobs.h"

namespace quorvantis::engine::jobs {

// The message when one has arrived. Without one, `closed` tells whether the
// worker has ended (abnormally: it never sent) or is still at work.
std::optional<JobMessage> try_receive(Channel& ch, bool& closed);
// Blocks until the message arrives or the worker ends without one.
std::optional<JobMessage> receive(Channel& ch);

}  // namespace quorvantis::engine::jobs
