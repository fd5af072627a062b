#include <array>

#include "quorvantis/engine/commands.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

Registry::Registry(std::vector<CommandSpec> rows) : specs(std::move(rows)) {
  index.reserve(specs.size());
  // The first row of an id wins; a later duplicate stays listed but is never found.
  for (std::size_t i = 0; i < specs.size(); ++i) index.try_emplace(specs[i].id, i);
}

const CommandSpec* Registry::find(std::string_view id) const {
  if (index.empty()) return nullptr;
  auto it = index.find(id);
  if (it == index.end() || it->second >= specs.size()) return nullptr;
  return &specs[it->second];
}

namespace commands {

Enabled always(const Session&) { return {}; }

std::vector<CommandSpec> build() {
  std::vector<CommandSpec> rows;
  rows.push_back(CommandSpec{"jobs.list", "List Background Jobs", {}, "{}", &always, &jobs::list, std::nullopt, false});
  rows.push_back(CommandSpec{"jobs.cancel", "Cancel Background Job", {}, R"({"job":u64? (default: every running job)})",
                             &always, &jobs::cancel, std::nullopt, false});
  return rows;
}

const Registry& registry() {
  static const Registry r(build());
  return r;
}

const CommandSpec* find(std::string_view id) { return registry().find(id); }

std::string_view adjustment_kind(std::uint8_t kind) {
  static constexpr std::array<std::string_view, 16> kKinds{
      "brightnessContrast", "levels",    "curves",      "exposure",      "vibrance",   "hueSaturation",
      "colorBalance",       "blackWhite", "photoFilter", "channelMixer", "colorLookup", "invert",
      "posterize",          "threshold", "gradientMap", "selectiveColor"};
  return kind < kKinds.size() ? kKinds[kind] : std::string_view("invert");
}

}  // namespace commands
}  // namespace quorvantis::engine
