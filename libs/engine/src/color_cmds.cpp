#include "quorvantis/engine/color_cmds.h"

#include <nlohmann/json.hpp>

#include "color_params.h"
#include "commands_table.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/intent.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::color_cmds {

using base::json::Value;
using color::ColorMode;

namespace {

constexpr std::string_view kColorSettingsId = "edit.colorSettings";

std::expected<void, EngineError> apply_policy_param(const Value& params, std::string_view key, Policy& into) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return {};
  const std::string& text = it->get_ref<const std::string&>();
  if (text == "preserve" || text == "preserveEmbedded")
    into = Policy::Preserve;
  else if (text == "convert" || text == "convertToWorking")
    into = Policy::Convert;
  else if (text == "off")
    into = Policy::Off;
  else
    return std::unexpected(invalid_params(kColorSettingsId, "`" + std::string(key) + "` must be preserve|convert|off"));
  return {};
}

template <class T>
void apply_plain_param(const Value& params, std::string_view key, T& into) {
  auto it = params.find(key);
  if (it == params.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) into = it->template get<bool>();
  } else {
    if (it->is_string()) into = it->template get<std::string>();
  }
}

std::expected<ColorSettings, EngineError> apply_color_settings_params(ColorSettings s, const Value& params) {
  if (!params.is_object()) return s;
  if (auto it = params.find("reset"); it != params.end() && it->is_boolean() && it->get<bool>())
    s = ColorSettings::default_();
  apply_plain_param(params, "workingRgb", s.working_rgb);
  apply_plain_param(params, "workingCmyk", s.working_cmyk);
  apply_plain_param(params, "workingGray", s.working_gray);
  apply_plain_param(params, "monitorProfile", s.monitor_profile);
  for (auto [key, policy] : {std::pair{"policyRgb", &s.policy_rgb}, std::pair{"policyCmyk", &s.policy_cmyk},
                             std::pair{"policyGray", &s.policy_gray}})
    if (auto r = apply_policy_param(params, key, *policy); !r) return std::unexpected(std::move(r.error()));
  apply_plain_param(params, "askOnMismatch", s.ask_on_mismatch);
  apply_plain_param(params, "askOnPaste", s.ask_on_paste);
  apply_plain_param(params, "askOnMissing", s.ask_on_missing);
  apply_plain_param(params, "bpc", s.bpc);
  apply_plain_param(params, "dither", s.dither);
  if (auto it = params.find("intent"); it != params.end() && it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    auto intent = cms::parse_intent(text);
    s.intent = intent ? std::string(intent_name(*intent)) : text;
  }
  if (auto it = params.find("blendTextGamma"); it != params.end()) {
    if (it->is_boolean()) {
      s.blend_text_gamma = it->get<bool>() ? 1.45f : 1.0f;
    } else if (it->is_number() && it->get<double>() >= 1.0 && it->get<double>() <= 2.2) {
      s.blend_text_gamma = static_cast<float>(it->get<double>());
    } else {
      return std::unexpected(invalid_params(kColorSettingsId, "`blendTextGamma` must be 1.0..2.2 or a bool"));
    }
  }
  return s;
}

Reply color_settings_reply(const Session& session) {
  const ColorState& color = session.color;
  Value reply = Value::object();
  reply["settings"] = settings_to_json(color.settings);
  reply["working"] = Value{{"rgb", color.working(ColorMode::Rgb)->description},
                           {"cmyk", color.working(ColorMode::Cmyk)->description},
                           {"gray", color.working(ColorMode::Grayscale)->description}};
  auto [monitor, status] = color.resolved_monitor(color.window_display);
  reply["monitor"] = monitor->description;
  reply["monitorDetected"] = !color.displays.empty();
  reply["monitorStatus"] = display_color::status_json(status);
  reply["displays"] = color.display_statuses();
  return reply;
}

std::string profile_version_text(const cms::profile::Profile& p) {
  return std::to_string(p.version[0]) + "." + std::to_string(p.version[1] >> 4);
}

}  // namespace

std::string_view intent_name(cms::Intent intent) {
  static constexpr std::string_view kNames[] = {"perceptual", "relative", "saturation", "absolute"};
  return kNames[static_cast<std::size_t>(intent)];
}

cms::Intent settings_intent(const ColorSettings& settings) {
  return cms::parse_intent(settings.intent).value_or(cms::Intent::RelativeColorimetric);
}

std::expected<cms::Intent, EngineError> intent_param(const Value& params, cms::Intent fallback) {
  if (!params.is_object()) return fallback;
  auto it = params.find("intent");
  if (it == params.end() || !it->is_string()) return fallback;
  auto parsed = cms::parse_intent(it->get_ref<const std::string&>());
  if (!parsed)
    return std::unexpected(failed("unknown intent `" + it->get<std::string>() + "` (perceptual|relative|saturation|absolute)"));
  return *parsed;
}

bool bool_param(const Value& params, std::string_view key, bool fallback) {
  if (!params.is_object()) return fallback;
  auto it = params.find(key);
  return it != params.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Enabled has_doc(const Session& session) { return commands::has_document(session); }

Reply color_settings(Session& session, const Value& params) {
  auto next = apply_color_settings_params(session.color.settings, params);
  if (!next) return std::unexpected(std::move(next.error()));
  if (auto ok = validate_settings(*next); !ok) return std::unexpected(invalid_params(kColorSettingsId, ok.error()));
  if (*next != session.color.settings) {
    apply_text_gamma(*next);
    session.color.settings = std::move(*next);
    ++session.prefs_revision;
  }
  return color_settings_reply(session);
}

Reply assign_profile(Session& session, const Value& params) {
  constexpr std::string_view kId = "edit.assignProfile";
  if (!params.is_object() || !params.contains("profile") || !params["profile"].is_string())
    return std::unexpected(invalid_params(kId, "missing `profile`"));
  const std::string name = params["profile"].get<std::string>();
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& current = *st->document();
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::string description = "none";
  if (name != "none") {
    auto profile = session.color.resolve(name, &current, std::nullopt);
    if (!profile) return std::unexpected(std::move(profile.error()));
    const cms::profile::ColorSpace want = space_of_mode(current.mode);
    if ((*profile)->color_space != want)
      return std::unexpected(failed("profile `" + (*profile)->description + "` is " +
                                    debug_name((*profile)->color_space) + "; the document is " +
                                    std::string(color::kColorModeNames[static_cast<std::size_t>(current.mode)])));
    bytes = (*profile)->to_bytes();
    auto parsed = profile_from_bytes(bytes);
    description = parsed ? (*parsed)->description : std::string();
  }
  auto r = session.edit("Assign Profile", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    d.icc_profile = bytes;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return Value{{"profile", description}};
}

namespace {

std::string_view mode_name(ColorMode mode) { return color::kColorModeNames[static_cast<std::size_t>(mode)]; }

std::expected<void, EngineError> convert_active(Session& session, std::string_view label, const ProfilePtr& profile,
                                                cms::Intent intent, bool bpc) {
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    return convert_document(d, *profile, intent, bpc);
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

Reply convert_to_profile(Session& session, const Value& params) {
  constexpr std::string_view kId = "edit.convertToProfile";
  if (!params.is_object() || !params.contains("profile") || !params["profile"].is_string())
    return std::unexpected(invalid_params(kId, "missing `profile`"));
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto profile = session.color.resolve(params["profile"].get<std::string>(), st->document().get(), std::nullopt);
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto intent = intent_param(params, settings_intent(session.color.settings));
  if (!intent) return std::unexpected(std::move(intent.error()));
  const bool bpc = bool_param(params, "bpc", session.color.settings.bpc);
  if (auto r = convert_active(session, "Convert to Profile", *profile, *intent, bpc); !r)
    return std::unexpected(std::move(r.error()));
  return Value{{"profile", (*profile)->description},
               {"mode", std::string(mode_name(session.active_state()->document()->mode))},
               {"intent", std::string(intent_name(*intent))},
               {"bpc", bpc}};
}

Reply profile_mismatch(Session& session, const Value& params) {
  constexpr std::string_view kId = "color.profileMismatch";
  std::string action = "preserve";
  if (params.is_object() && params.contains("action") && params["action"].is_string())
    action = params["action"].get<std::string>();
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const ColorMode mode = st->document()->mode;
  if (action == "preserve" || action == "useEmbedded") return Value{{"action", "kept"}};
  if (action == "discard" || action == "off") {
    auto r = session.edit("Discard Profile", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
      d.icc_profile.reset();
      return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return Value{{"action", "discarded"}};
  }
  if (action == "assignWorking") {
    const ProfilePtr working = session.color.working(mode);
    auto r = session.edit("Assign Profile", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
      d.icc_profile = working->to_bytes();
      return {};
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return Value{{"action", "assigned"}, {"profile", working->description}};
  }
  if (action == "convert" || action == "convertToWorking") {
    const ProfilePtr working = session.color.working(mode);
    if (auto r = convert_active(session, "Convert to Working RGB", working, settings_intent(session.color.settings),
                                session.color.settings.bpc);
        !r)
      return std::unexpected(std::move(r.error()));
    return Value{{"action", "converted"}, {"profile", working->description}};
  }
  return std::unexpected(
      invalid_params(kId, "unknown action `" + action + "` (preserve|convert|discard|assignWorking)"));
}

Reply import_profile(Session&, const Value& params) {
  if (!params.is_object() || !params.contains("path") || !params["path"].is_string())
    return std::unexpected(invalid_params("edit.importProfile", "pass `path` (an .icc or .icm file)"));
  return std::unexpected(failed("no folder for imported profiles"));
}

Value profile_json(const cms::profile::Profile& p) {
  Value out = Value::object();
  out["description"] = p.description;
  out["colorSpace"] = debug_name(p.color_space);
  out["class"] = debug_name(p.profile_class);
  out["version"] = profile_version_text(p);
  out["bytes"] = p.to_bytes()->size();
  out["lut"] = p.a2b[0] || p.a2b[1] || p.a2b[2];
  Value intents = Value::array();
  const bool none = !p.b2a[0] && !p.b2a[1] && !p.b2a[2];
  if (none || p.b2a[0]) intents.push_back("perceptual");
  if (none || p.b2a[1]) intents.push_back("relative");
  if (none || p.b2a[2]) intents.push_back("saturation");
  if (none || p.b2a[1]) intents.push_back("absolute");
  out["intents"] = std::move(intents);
  return out;
}

Reply profile_info(Session& session, const Value& params) {
  Value builtins = Value::array();
  for (std::size_t i = 0; i < cms::builtin::kCount; ++i) {
    const auto b = static_cast<cms::builtin::Builtin>(i);
    builtins.push_back(Value{{"id", std::string(cms::builtin::id(b))},
                             {"description", std::string(cms::builtin::description(b))},
                             {"colorSpace", debug_name(cms::builtin::profile(b)->color_space)}});
  }
  const DocState* st = session.active_state();
  const doc::Document* document = st ? st->document().get() : nullptr;
  Value profile;
  if (params.is_object() && params.contains("profile") && params["profile"].is_string()) {
    auto p = resolve_profile(params["profile"].get<std::string>(), document, std::nullopt);
    if (!p) return std::unexpected(std::move(p.error()));
    profile = profile_json(**p);
  } else if (document) {
    profile = profile_json(*document_profile(*document));
    profile["embedded"] = static_cast<bool>(document->icc_profile);
  }
  return Value{{"builtins", std::move(builtins)}, {"profile", std::move(profile)}};
}

std::vector<CommandSpec> specs() {
  using commands::table::served;
  return {
      served("edit.assignProfile", "Assign Profile\u2026", {"Edit"},
               R"~({"profile":"working|srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|fogra39|fogra29|fogra47|fogra28|coated-cmyk|none" (or a path to an .icc file)})~",
             &has_doc, &assign_profile, std::nullopt, true),
      served("edit.convertToProfile", "Convert to Profile\u2026", {"Edit"},
               R"~({"profile":"srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|fogra39|fogra29|fogra47|fogra28|coated-cmyk|working" (or a path to an .icc file),"intent":"perceptual|relative|saturation|absolute"="perceptual","bpc":bool=true})~",
             &has_doc, &convert_to_profile, std::nullopt, true),
      served("edit.colorSettings", "Color Settings\u2026", {"Edit"},
             R"~({"workingRgb":"srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020","workingCmyk":"fogra39|fogra29|fogra47|fogra28|coated-cmyk","workingGray":"sgray|gray-gamma-2.2","policyRgb":"preserve|convert|off","policyCmyk":"preserve|convert|off","policyGray":"preserve|convert|off","askOnMismatch":bool=true,"askOnPaste":bool=true,"askOnMissing":bool=false,"intent":"perceptual|relative|saturation|absolute","blendTextGamma":1.0..2.2|bool=1.45,"bpc":bool=true,"dither":bool=true,"monitorProfile":"auto|srgb|display-p3|adobe-rgb-compat|prophoto-compat|rec2020","reset":bool=false} (working spaces and the monitor profile also accept .icc paths; monitor `auto` = the main display's profile when the platform provides it, else sRGB; the reply's `monitorStatus` says which profile is in use and why: source auto|manual|fallback, reason))~",
             &commands::always, &color_settings, "Cmd+Shift+K", true),
      served("edit.importProfile", "Import ICC Profile\u2026", {},
               R"~({"path":".icc|.icm file","use":bool=true} (copied to the profiles folder; a CMYK profile becomes the CMYK working space unless use is false))~",
             &commands::always, &import_profile, std::nullopt, false),
      served("color.profileMismatch", "Embedded Profile Mismatch", {},
             R"~({"action":"preserve|convert|discard|assignWorking"})~", &has_doc, &profile_mismatch, std::nullopt, true),
      served("edit.profileInfo", "Profile Info", {},
             R"~({"profile":"<builtin id>|document|/path/to/profile.icc"=document})~", &commands::always, &profile_info,
             std::nullopt, false),
      served("view.proofSetup", "Proof Setup\u2026", {},
             R"~({"profile":"working-cmyk|fogra39|fogra29|fogra47|fogra28|coated-cmyk|srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50" (or a path to an .icc file)="working-cmyk","intent":"perceptual|relative|saturation|absolute"="perceptual","bpc":bool=true,"simulatePaper":bool=false})~",
             &has_doc, &proof_setup, std::nullopt, false),
      served("view.proofColors", "Proof Colors", {"View"}, R"~({"on":bool=toggle})~", &has_doc, &proof_colors, "Cmd+Y",
             false),
      served("view.gamutWarning", "Gamut Warning", {"View"},
             R"~({"on":bool=toggle,"threshold":deltaE=4,"profile":"<proof profile override>"})~", &has_doc,
             &gamut_warning, "Cmd+Shift+Y", false),
  };
}

}  // namespace quorvantis::engine::color_cmds
