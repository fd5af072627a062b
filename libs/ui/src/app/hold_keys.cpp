#include "quorvantis/ui/app/hold_keys.h"

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/context.h"
#include <imgui.h>

namespace quorvantis::ui::hold_keys {

namespace {

constexpr std::array<std::string_view, 3> kIds{"tools.temporary.hand", "tools.temporary.zoomIn",
                                               "tools.temporary.zoomOut"};

std::optional<shortcuts::ParsedShortcut> chord(QuorvantisApp& app, std::string_view id) {
  auto text = shortcuts::effective_text(app, id);
  return text ? shortcuts::parse(*text) : std::nullopt;
}

// Held keys never switch tools while a text field takes the typing.
bool typing(Context& ctx) {
  ctx.make_current();
  return ImGui::GetIO().WantTextInput;
}

// The latch: the temporary tool of a drag, kept while the button is down.
struct Latch {
  std::optional<Temporary> tool;
};
const Id kLatch = Id::make("qv-hold-keys-latch");

}  // namespace

std::optional<Temporary> choose(const std::array<std::optional<shortcuts::ParsedShortcut>, 3>& chords,
                                const std::function<bool(Key)>& key_down, Modifiers held) {
  std::optional<Temporary> best;
  int best_weight = -1;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    if (!chords[i]) continue;
    const Modifiers& m = chords[i]->modifiers;
    const bool qualifies = key_down(chords[i]->key) && (!m.alt || held.alt) && (!m.shift || held.shift) &&
                           (!m.command || held.command) && (!m.ctrl || held.ctrl) && (!m.mac_cmd || held.mac_cmd);
    if (!qualifies) continue;
    const int weight = int{m.alt} + int{m.shift} + (m.command ? 1 : int{m.mac_cmd}) + int{m.ctrl && !m.command};
    if (weight > best_weight) {
      best = static_cast<Temporary>(i);
      best_weight = weight;
    }
  }
  return best;
}

std::optional<Temporary> held_tool(QuorvantisApp& app, Context& ctx) {
  if (typing(ctx)) return std::nullopt;
  const std::array<std::optional<shortcuts::ParsedShortcut>, 3> chords{chord(app, kIds[0]), chord(app, kIds[1]),
                                                                       chord(app, kIds[2])};
  const InputState& input = ctx.input();
  return choose(chords, [&](Key k) { return input.key_down(k); }, input.modifiers());
}

std::optional<Temporary> for_frame(QuorvantisApp& app, Context& ctx, bool suspend) {
  const bool down = ctx.input().pointer().button_down(PointerButton::Primary);
  const std::optional<Latch> latch = ctx.memory().temp.get<Latch>(kLatch);
  std::optional<Temporary> answer;
  if (!latch) {
    if (!suspend) answer = held_tool(app, ctx);
  } else {
    answer = down ? latch->tool : std::nullopt;
    if (!suspend && !(down && latch->tool)) answer = held_tool(app, ctx);
  }
  ctx.memory().temp.insert(kLatch, Latch{down ? answer : std::nullopt});
  return answer;
}

bool reposition_held(QuorvantisApp& app, Context& ctx) {
  if (typing(ctx)) return false;
  const auto hand = chord(app, kIds[0]);
  return hand && ctx.input().key_down(hand->key);
}

}  // namespace quorvantis::ui::hold_keys
