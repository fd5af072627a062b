#pragma once
// Profile names and the profiles of documents. One grammar names ICC
// profiles everywhere: a built-in id ("srgb", ... "coated-cmyk"), a stock
// CMYK id ("fogra39", "fogra29", "fogra47", "fogra28"), a working-space name,
// "document", or a path to an .icc or .icm file. Profiles are handed out as
// shared immutable values; the functions here may run on any thread.
//
// The session-aware form, which binds the working-space names to the colour
// settings, is ColorState::resolve (services.h).

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/cms/error.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/engine/color_settings.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::engine::color_cmds {

using ProfilePtr = std::shared_ptr<const cms::profile::Profile>;

// Profile files larger than this are refused unread.
inline constexpr std::uint64_t kMaxProfileFileBytes = 64ull << 20;

// The ids in the order messages list them.
inline constexpr std::string_view kBuiltinIds[] = {"srgb",        "display-p3",     "adobe-rgb-compat", "prophoto-compat",
                                                   "linear-srgb", "rec2020",        "gray-gamma-2.2",   "sgray",
                                                   "lab-d50",     "coated-cmyk"};
inline constexpr std::string_view kStockIds[] = {"fogra39", "fogra29", "fogra47", "fogra28"};

// The shared stock CMYK profile of an id (ASCII case ignored), the same
// value on every call; null for other ids. Each stands in as a copy of the
// built-in coated CMYK profile.
ProfilePtr stock_profile(std::string_view id);

// The colour space a profile must have to fit a document mode.
cms::profile::ColorSpace space_of_mode(color::ColorMode mode);

// A fresh shared copy of the built-in default profile of a mode.
ProfilePtr working_profile(color::ColorMode mode);

// Resolves a profile id without a session: the working-space names stand for
// the built-in defaults. Errors are engine errors with their own texts
// ("no active document" for "document" without one).
std::expected<ProfilePtr, EngineError> resolve_profile(std::string_view id, const doc::Document* document,
                                                       std::optional<color::ColorMode> mode);

// The profile bytes of a file: regular files of at most 64 MiB only, opened
// without blocking. The error is the reason alone ("not a regular file",
// "larger than 64 MiB" or the system's text).
std::expected<std::vector<std::uint8_t>, std::string> read_profile_file(const std::string& path);

// The document's embedded profile when it parses and fits its mode, else the
// built-in default of the mode. Never fails.
ProfilePtr document_profile(const doc::Document& document);
// The profile the document's composite pixels are in. Never fails.
ProfilePtr composite_profile(const doc::Document& document);

// The parsed profile of a shared byte buffer, parsed once per buffer (keyed
// by the buffer's identity, not its content) while the buffer lives.
cms::CmsResult<ProfilePtr> profile_from_bytes(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes);
// Test hooks: the number of live cache entries (expired ones pruned first),
// and emptying the cache.
std::size_t profile_cache_entries();
void reset_profile_cache();

// Both objects: b's entries inserted into a (b wins); otherwise a as it is.
base::json::Value merge(base::json::Value a, const base::json::Value& b);

// "colour management: {}".
EngineError cms_err(const cms::CmsError& error);

// The first failure among the working spaces, the monitor profile and the
// intent, as a message text.
std::expected<void, std::string> validate_settings(const ColorSettings& settings);

// Sets "colorSettings" (the whole record) or "colorSettings.<key>" (one
// field) to a value as the preference commands do: the result is read back
// and validated before it replaces `settings`, and the text gamma follows.
// The failure text leaves `settings` unchanged.
std::expected<void, std::string> set_settings_path(ColorSettings& settings, std::string_view path,
                                                   const base::json::Value& value);

}  // namespace quorvantis::engine::color_cmds

#include "quorvantis/engine/commands.h"

namespace quorvantis::engine::color_cmds {

// The nine colour-management rows, in table order.
std::vector<CommandSpec> specs();

// Passes with an active document, else "no document open".
Enabled has_doc(const Session& session);

// "edit.colorSettings": applies the given keys to a copy of the settings,
// validates it and stores it when it differs; replies with the settings, the
// working profiles and the monitor state.
Reply color_settings(Session& session, const base::json::Value& params);

// "edit.assignProfile": tags the active document with a profile of its
// mode's colour space ("none" removes the tag) without touching a pixel;
// one undo step "Assign Profile".
Reply assign_profile(Session& session, const base::json::Value& params);

// "edit.convertToProfile": converts the active document to a profile (its
// mode follows the profile's colour space); one undo step.
Reply convert_to_profile(Session& session, const base::json::Value& params);
// Image > Mode: converts the active document to a profile of the target
// mode ("profile", else the working space of the mode; "intent" and "bpc"
// default to the settings), or rebuilds a multichannel document from its
// inks; one undo step "Mode Change". Null when the mode is already the
// target and no profile is named.
Reply convert_mode(Session& session, color::ColorMode target, const base::json::Value& params);

// "color.profileMismatch": keeps, discards, assigns or converts to the
// working profile of the document's mode.
Reply profile_mismatch(Session& session, const base::json::Value& params);

// "edit.importProfile": copies a profile into the user profile folder.
// There is no such folder yet: every import fails with "no folder for
// imported profiles" once the path is given.
Reply import_profile(Session& session, const base::json::Value& params);

// The profile object of Profile Info: description, colour space, class,
// version, byte size, whether it has device-to-PCS tables and the intents it
// serves as a destination.
base::json::Value profile_json(const cms::profile::Profile& profile);
// "edit.profileInfo": a named profile or the document's, and the built-ins.
Reply profile_info(Session& session, const base::json::Value& params);

// "view.proofSetup": the proof profile ("working-cmyk" unless named),
// intent (the settings'), bpc (true) and paper simulation (false) of the
// active document's proof; the view flags stay. Records no history.
Reply proof_setup(Session& session, const base::json::Value& params);
// "view.proofColors": sets or toggles Proof Colors.
Reply proof_colors(Session& session, const base::json::Value& params);
// "view.gamutWarning": sets or toggles the warning, stores a threshold
// (negative gives 0) and measures the out-of-gamut pixels, against a
// "profile" given for this call only or the proof profile.
Reply gamut_warning(Session& session, const base::json::Value& params);

}  // namespace quorvantis::engine::color_cmds
