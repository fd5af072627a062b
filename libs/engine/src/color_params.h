#pragma once
// The conversion parameters the colour commands share: the intent and the
// black-point flag, each defaulting to the colour settings.

#include <expected>
#include <string_view>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/cms/intent.h"
#include "quorvantis/engine/color_settings.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::engine::color_cmds {

// "perceptual", "relative", "saturation", "absolute".
std::string_view intent_name(cms::Intent intent);

// The settings' intent; relative colorimetric when it names none.
cms::Intent settings_intent(const ColorSettings& settings);

// A string "intent" replaces `fallback` ("unknown intent `{}`
// (perceptual|relative|saturation|absolute)" when it names none); any other
// value is ignored.
std::expected<cms::Intent, EngineError> intent_param(const base::json::Value& params, cms::Intent fallback);

// A boolean `key` replaces `fallback`; any other value is ignored.
bool bool_param(const base::json::Value& params, std::string_view key, bool fallback);

}  // namespace quorvantis::engine::color_cmds
