#include "quorvantis/ui/app/native_menu.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "quorvantis/base/hash.h"
#include "quorvantis/base/json.h"
#include "quorvantis/base/log.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/app/app.h"

namespace quorvantis::ui::native_menu {

bool Submenu::operator==(const Submenu& o) const {
  return title == o.title && children == o.children && role == o.role;
}

namespace {

std::vector<Node> level(const std::vector<const menus::MenuItem*>& items, std::size_t depth) {
  std::vector<Node> nodes;
  std::vector<std::string_view> seen;
  for (const menus::MenuItem* m : items) {
    if (m->path.size() == depth) {
      if (m->label == "---") nodes.push_back(Node{Separator{}});
      else nodes.push_back(Node{Item{m->id, m->label, m->shortcut, m->enabled, m->checked, std::nullopt}});
      continue;
    }
    if (m->path.size() < depth) continue;
    const std::string& name = m->path[depth];
    if (std::ranges::find(seen, name) != seen.end()) continue;
    seen.push_back(name);
    std::vector<const menus::MenuItem*> children;
    for (const menus::MenuItem* c : items)
      if (c->path.size() > depth && c->path[depth] == name) children.push_back(c);
    nodes.push_back(Node{Submenu{name, level(children, depth + 1), std::nullopt}});
  }
  return tidy(std::move(nodes));
}

void collect(std::vector<Node>& nodes, std::vector<Item*>& out) {
  for (Node& n : nodes) {
    if (auto* i = std::get_if<Item>(&n.value)) out.push_back(i);
    else if (auto* s = std::get_if<Submenu>(&n.value)) collect(s->children, out);
  }
}

void translate_nodes(std::vector<Node>& nodes, i18n::Lang lang) {
  for (Node& n : nodes) {
    if (auto* i = std::get_if<Item>(&n.value)) {
      if (!i->role) i->label = std::string(i18n::tr_id(lang, i->id, i->label));
    } else if (auto* s = std::get_if<Submenu>(&n.value)) {
      if (!s->role)
        if (auto t = lang.catalog().plain(s->title)) s->title = std::string(*t);
      translate_nodes(s->children, lang);
    }
  }
}

void write_text(base::SipHasher13& h, std::string_view s) {
  h.write(s.data(), s.size());
  h.write_u8(0xFF);
}

void write_char(base::SipHasher13& h, char c) { h.write_u32(static_cast<std::uint32_t>(c)); }

void write_role(base::SipHasher13& h, const std::optional<NodeRole>& role) {
  h.write_u64(role.has_value());
  if (role) h.write_u64(static_cast<std::uint64_t>(*role));
}

void hash_nodes(base::SipHasher13& h, const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    if (const auto* i = std::get_if<Item>(&n.value)) {
      write_char(h, 'i');
      write_text(h, i->id);
      h.write_u8(i->checked.has_value() ? 1 : 0);
      h.write_u64(i->shortcut.has_value());
      if (i->shortcut) write_text(h, *i->shortcut);
      write_role(h, i->role);
    } else if (std::holds_alternative<Separator>(n.value)) {
      write_char(h, '-');
    } else if (const auto* s = std::get_if<Submenu>(&n.value)) {
      write_char(h, '[');
      write_text(h, s->title);
      write_role(h, s->role);
      hash_nodes(h, s->children);
      write_char(h, ']');
    } else if (const auto* sys = std::get_if<System>(&n.value)) {
      write_char(h, 's');
      h.write_u64(static_cast<std::uint64_t>(sys->kind));
    }
  }
}

}  // namespace

std::vector<Item*> MenuBar::items() {
  std::vector<Item*> out;
  for (Menu& m : menus) collect(m.nodes, out);
  return out;
}

std::vector<const Item*> MenuBar::items() const {
  std::vector<Item*> all = const_cast<MenuBar*>(this)->items();
  return {all.begin(), all.end()};
}

void MenuBar::tag_item(std::string_view id, NodeRole role) {
  for (Item* i : items())
    if (i->id == id) i->role = role;
}

MenuBar from_items(const std::vector<std::string>& tops, const std::vector<menus::MenuItem>& items) {
  MenuBar bar;
  for (const std::string& title : tops) {
    std::vector<const menus::MenuItem*> mine;
    for (const menus::MenuItem& m : items)
      if (!m.path.empty() && m.path[0] == title) mine.push_back(&m);
    bar.menus.push_back(Menu{title, level(mine, 1), MenuRole::Normal});
  }
  return bar;
}

std::optional<Node> take(std::vector<Node>& nodes, const std::function<bool(const Node&)>& pred) {
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    if (!pred(*it)) continue;
    Node n = std::move(*it);
    nodes.erase(it);
    return n;
  }
  for (Node& n : nodes)
    if (auto* s = std::get_if<Submenu>(&n.value))
      if (auto hit = take(s->children, pred)) return hit;
  return std::nullopt;
}

std::optional<Node> take(MenuBar& bar, const std::function<bool(const Node&)>& pred) {
  for (Menu& m : bar.menus)
    if (auto hit = take(m.nodes, pred)) return hit;
  return std::nullopt;
}

std::vector<std::string> node_ids(const Node& node) {
  if (const auto* i = std::get_if<Item>(&node.value)) return {i->id};
  std::vector<std::string> out;
  if (const auto* s = std::get_if<Submenu>(&node.value))
    for (const Node& c : s->children)
      for (std::string& id : node_ids(c)) out.push_back(std::move(id));
  return out;
}

std::vector<Node> tidy(std::vector<Node> nodes) {
  std::vector<Node> out;
  for (Node& n : nodes) {
    if (auto* s = std::get_if<Submenu>(&n.value)) {
      s->children = tidy(std::move(s->children));
    } else if (std::holds_alternative<Separator>(n.value)) {
      if (out.empty() || std::holds_alternative<Separator>(out.back().value)) continue;
    }
    out.push_back(std::move(n));
  }
  while (!out.empty() && std::holds_alternative<Separator>(out.back().value)) out.pop_back();
  return out;
}

void translate(MenuBar& bar, i18n::Lang lang) {
  for (Menu& m : bar.menus) {
    if (m.role != MenuRole::App)
      if (auto t = lang.catalog().plain(m.title)) m.title = std::string(*t);
    translate_nodes(m.nodes, lang);
  }
}

std::uint64_t structure_key(const MenuBar& bar) {
  base::SipHasher13 h(0, 0);
  for (const Menu& m : bar.menus) {
    write_text(h, m.title);
    h.write_u64(static_cast<std::uint64_t>(m.role));
    hash_nodes(h, m.nodes);
  }
  return h.finish();
}

std::optional<Chord> Chord::parse(std::string_view text) {
  Chord c;
  bool has_key = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view piece = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (piece == "Cmd") c.cmd = true;
    else if (piece == "Ctrl") c.ctrl = true;
    else if (piece == "Alt") c.alt = true;
    else if (piece == "Shift") c.shift = true;
    else if (piece.empty()) {
      c.key = "+";
      has_key = true;
    } else if (!has_key) {
      c.key = std::string(piece);
      has_key = true;
    } else {
      return std::nullopt;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!has_key) return std::nullopt;
  return c;
}

std::string Chord::portable() const {
  std::string out;
  for (auto [on, name] : std::array<std::pair<bool, std::string_view>, 4>{
           {{ctrl, "Ctrl"}, {cmd, "Cmd"}, {alt, "Alt"}, {shift, "Shift"}}})
    if (on) (out += name) += "+";
  return out + key;
}

std::optional<KeyEvent> Chord::key_event(bool pressed) const {
  static constexpr std::string_view kChars = "'+,-./;=[\\]";
  static constexpr std::array<Key, 11> kKeys{Key::Quote,     Key::Plus,      Key::Comma,       Key::Minus,
                                             Key::Period,    Key::Slash,     Key::Semicolon,   Key::Equals,
                                             Key::OpenBracket, Key::Backslash, Key::CloseBracket};
  std::optional<Key> k;
  if (key.size() == 1 && kChars.find(key[0]) != std::string_view::npos) k = kKeys[kChars.find(key[0])];
  else k = key_from_name(key);
  if (!k) return std::nullopt;
  return KeyEvent{*k, *k, pressed, false, Modifiers{alt, ctrl, shift, cmd, cmd}};
}

// ---- arrangement ----

namespace {

constexpr std::string_view kAppName = "Ambrelune";

std::string plain(i18n::Lang lang, std::string_view text) {
  return std::string(lang.catalog().plain(text).value_or(text));
}

std::string with_app(i18n::Lang lang, std::string_view text) {
  return i18n::fmt(plain(lang, text), {{"app", kAppName}});
}

Node separator() { return Node{Separator{}}; }
Node system(SystemItem kind) { return Node{System{kind}}; }

bool has_role(const Node& n, NodeRole role, bool items, bool submenus) {
  if (const auto* i = std::get_if<Item>(&n.value)) return items && i->role == role;
  if (const auto* s = std::get_if<Submenu>(&n.value)) return submenus && s->role == role;
  return false;
}

std::optional<Node> take_role(std::vector<Menu>& menus, NodeRole role, bool items, bool submenus) {
  for (Menu& m : menus)
    if (auto hit = take(m.nodes, [&](const Node& n) { return has_role(n, role, items, submenus); })) return hit;
  return std::nullopt;
}

// Portable chord text to the id of the last item in menu order that binds it.
class ChordTable {
 public:
  explicit ChordTable(MenuBar& bar) {
    for (const Item* i : bar.items())
      if (i->shortcut)
        if (auto c = Chord::parse(*i->shortcut)) owners_[c->portable()] = i->id;
  }
  std::optional<std::string> owner(std::string_view chord) const {
    auto it = owners_.find(chord);
    if (it == owners_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> owners_;
};

Item own_item(std::string id, std::string label, std::optional<std::string> shortcut, NodeRole role) {
  return Item{std::move(id), std::move(label), std::move(shortcut), true, std::nullopt, role};
}

}  // namespace

std::optional<Node> appearance_node(std::vector<Menu>& menus, i18n::Lang lang) {
  std::optional<Node> node = take_role(menus, NodeRole::Appearance, false, true);
  if (!node) return std::nullopt;
  auto& sub = std::get<Submenu>(node->value);
  if (std::optional<Node> toggle = take_role(menus, NodeRole::Appearance, true, false)) {
    std::get<Item>(toggle->value).role.reset();
    sub.children.push_back(separator());
    sub.children.push_back(std::move(*toggle));
  }
  sub.title = plain(lang, "Appearance");
  return node;
}

Layout mac_layout(const MenuBar& source, i18n::Lang lang) {
  MenuBar bar = source;
  std::vector<Clash> clashes;
  const ChordTable chords(bar);
  auto clash = [&](std::string owner, std::string_view chord, std::string_view item, std::string_view message) {
    clashes.push_back(Clash{std::move(owner), std::string(chord), std::string(item), std::string(message)});
  };
  // A chord the platform wants: its own when free, else the fallback when
  // that is free, else none; a clash either way once the first is held.
  auto moved_chord = [&](std::string_view chord, std::string_view fallback, std::string_view item,
                         std::string_view moved, std::string_view none) -> std::optional<std::string> {
    const auto owner = chords.owner(chord);
    if (!owner) return std::string(chord);
    if (!chords.owner(fallback)) {
      clash(*owner, chord, item, moved);
      return std::string(fallback);
    }
    clash(*owner, chord, item, none);
    return std::nullopt;
  };

  std::optional<Node> about = take_role(bar.menus, NodeRole::About, true, false);
  std::optional<Node> settings = take_role(bar.menus, NodeRole::Settings, true, true);
  std::optional<Node> quit = take_role(bar.menus, NodeRole::Quit, true, false);
  std::optional<Node> appearance = appearance_node(bar.menus, lang);

  std::vector<Node> app;
  if (about) {
    std::get<Item>(about->value).label = with_app(lang, "About {app}");
    app.push_back(std::move(*about));
    app.push_back(separator());
  }
  if (settings) {
    const std::vector<std::string> ids = node_ids(*settings);
    bool taken = false;
    if (auto owner = chords.owner("Cmd+,"); owner && std::ranges::find(ids, *owner) == ids.end()) {
      taken = true;
      clash(*owner, "Cmd+,", "Settings", "Settings has no shortcut");
    }
    if (auto* sub = std::get_if<Submenu>(&settings->value)) {
      for (Node& child : sub->children) {
        auto* item = std::get_if<Item>(&child.value);
        if (!item || !item->enabled) continue;
        if (!taken && !item->shortcut) item->shortcut = "Cmd+,";
        break;
      }
      sub->title = plain(lang, "Settings");
    } else {
      auto& item = std::get<Item>(settings->value);
      item.label = plain(lang, "Settings…");
      if (!taken && !item.shortcut) item.shortcut = "Cmd+,";
    }
    app.push_back(std::move(*settings));
  }
  if (appearance) app.push_back(std::move(*appearance));
  if (!app.empty() && !std::holds_alternative<Separator>(app.back().value)) app.push_back(separator());
  app.push_back(system(SystemItem::Services));
  app.push_back(separator());
  app.push_back(Node{own_item("app.hide", with_app(lang, "Hide {app}"),
                              moved_chord("Cmd+H", "Ctrl+Cmd+H", "Hide", "Hide moves to ⌃⌘H", "Hide has no shortcut"),
                              NodeRole::Hide)});
  if (auto owner = chords.owner("Cmd+Alt+H"))
    clash(*owner, "Cmd+Alt+H", "Hide Others", "AppKit's Hide Others keeps ⌥⌘H");
  app.push_back(system(SystemItem::HideOthers));
  app.push_back(system(SystemItem::ShowAll));
  app.push_back(separator());
  if (quit) {
    auto& item = std::get<Item>(quit->value);
    item.label = with_app(lang, "Quit {app}");
    if (auto owner = chords.owner("Cmd+Q"); owner && *owner != item.id) {
      clash(*owner, "Cmd+Q", "Quit", "Quit has no shortcut");
      item.shortcut.reset();
    } else {
      item.shortcut = "Cmd+Q";
    }
    app.push_back(std::move(*quit));
  }
  bar.menus.insert(bar.menus.begin(), Menu{std::string(kAppName), std::move(app), MenuRole::App});

  if (auto owner = chords.owner("Cmd+W")) {
    clash(*owner, "Cmd+W", "Close Window", "no system Close Window item");
  } else if (auto file = std::ranges::find(bar.menus, "File", &Menu::title); file != bar.menus.end()) {
    file->nodes.push_back(separator());
    file->nodes.push_back(system(SystemItem::CloseWindow));
  }

  if (std::ranges::find(bar.menus, MenuRole::Window, &Menu::role) == bar.menus.end())
    bar.menus.insert(std::ranges::find(bar.menus, MenuRole::Help, &Menu::role), Menu{"Window", {}, MenuRole::Window});
  Node minimize = system(SystemItem::Minimize);
  if (chords.owner("Cmd+M"))
    minimize = Node{own_item("window.minimize", plain(lang, "Minimize"),
                             moved_chord("Cmd+M", "Ctrl+Cmd+M", "Minimize", "Minimize moves to ⌃⌘M",
                                         "Minimize has no shortcut"),
                             NodeRole::Minimize)};
  Menu& window = *std::ranges::find(bar.menus, MenuRole::Window, &Menu::role);
  std::vector<Node> children;
  children.push_back(std::move(minimize));
  children.push_back(system(SystemItem::Zoom));
  children.push_back(separator());
  for (Node& n : window.nodes) children.push_back(std::move(n));
  children.push_back(separator());
  children.push_back(system(SystemItem::BringAllToFront));
  window.nodes = std::move(children);

  for (Menu& m : bar.menus) m.nodes = tidy(std::move(m.nodes));
  std::erase_if(bar.menus, [](const Menu& m) { return m.nodes.empty() && m.role != MenuRole::Help; });
  return Layout{std::move(bar), std::move(clashes)};
}

Layout quorvantis_layout(const std::vector<menus::MenuItem>& items, i18n::Lang lang, std::string_view language_pref) {
  static const std::vector<std::string> kTops{"File",   "Edit",   "Image", "Layer", "Type",
                                              "Select", "Filter", "View",  "Window", "Help"};
  MenuBar bar = from_items(kTops, items);
  bar.tag_item("help.about", NodeRole::About);
  bar.tag_item("file.exit", NodeRole::Quit);
  auto first = [&](std::string_view title) { return std::ranges::find(bar.menus, title, &Menu::title); };
  auto tag_submenus = [](Menu& menu, std::string_view title, NodeRole role) {
    for (Node& n : menu.nodes)
      if (auto* s = std::get_if<Submenu>(&n.value); s && s->title == title) s->role = role;
  };
  if (auto edit = first("Edit"); edit != bar.menus.end()) tag_submenus(*edit, "Preferences", NodeRole::Settings);
  if (auto window = first("Window"); window != bar.menus.end()) {
    tag_submenus(*window, "Theme", NodeRole::Appearance);
    bar.tag_item("window.theme.toggle", NodeRole::Appearance);
    window->role = MenuRole::Window;
  }
  if (auto help = first("Help"); help != bar.menus.end()) help->role = MenuRole::Help;

  Layout layout = mac_layout(bar, lang);

  auto language_item = [&](std::string code, std::string label) {
    const bool ticked = language_pref == code;
    return Node{Item{"app.language." + code, std::move(label), std::nullopt, true, ticked, NodeRole::Language}};
  };
  Submenu language{plain(lang, "Language"), {}, NodeRole::Language};
  language.children.push_back(language_item("auto", plain(lang, "Auto")));
  language.children.push_back(separator());
  for (const i18n::LangInfo& info : i18n::LANGUAGES)
    language.children.push_back(language_item(std::string(info.code), std::string(info.name)));
  if (auto app = std::ranges::find(layout.bar.menus, MenuRole::App, &Menu::role); app != layout.bar.menus.end()) {
    auto at = std::ranges::find_if(app->nodes, [](const Node& n) { return has_role(n, NodeRole::Settings, true, true); });
    app->nodes.insert(at == app->nodes.end() ? app->nodes.begin() : at + 1, Node{std::move(language)});
  }
  translate(layout.bar, lang);
  return layout;
}

// ---- synchronisation ----

void NativeMenu::raw_input(RawInput& raw) {
  for (Event& event : backend->drain()) {
    if (auto* chosen = std::get_if<Event::Chosen>(&event.value)) {
      pending.push_back(std::move(chosen->id));
    } else {
      const Chord& chord = std::get<Event::Key>(event.value).chord;
      if (auto press = chord.key_event(true)) {
        raw.events.push_back(*press);
        raw.events.push_back(*chord.key_event(false));
      }
    }
    dirty = true;
  }
}

void run(QuorvantisApp& app, Context& ctx) {
  NativeMenu* menu = app.services.native_menu.get();
  if (!menu) return;
  std::vector<std::string> ids = std::exchange(menu->pending, {});
  for (const std::string& id : ids) {
    if (id == "window.minimize") {
      ctx.request_minimize();
      continue;
    }
    if (!menus::modal_allows(app, id)) continue;
    if (auto r = menus::invoke(app, ctx, id, base::json::Value::object()); !r) {
      app.state.status = r.error();
      app.state.status_error = true;
    }
  }
}

namespace {

void write_flag(base::SipHasher13& h, bool v) { h.write_u8(v ? 1 : 0); }

template <class T>
void write_opt(base::SipHasher13& h, const std::optional<T>& v) {
  h.write_u64(v.has_value());
  if (v) h.write_u64(static_cast<std::uint64_t>(*v));
}

// The panels, view toggles and options, theme and tool as one JSON text.
std::string view_state(const QuorvantisApp& app) {
  const state::UiState& s = app.state;
  const view_cmds::ViewOptions& o = s.view_options;
  const view_cmds::Show& show = o.show;
  const view_cmds::SnapTo& snap = o.snap_to;
  base::json::Value all = base::json::Value::array();
  all.push_back(state::to_json(s.panels));
  all.push_back(base::json::Value{{"rulers", o.rulers}, {"grid", show.grid}, {"guides", show.guides},
                                  {"snap", o.snap}, {"lock_guides", o.lock_guides}});
  all.push_back(base::json::Value{
      {"screen_mode", o.screen_mode},
      {"extras", o.extras},
      {"show",
       {{"layer_edges", show.layer_edges}, {"selection_edges", show.selection_edges},
        {"target_path", show.target_path}, {"pixel_grid", show.pixel_grid}, {"smart_guides", show.smart_guides},
        {"slices", show.slices}, {"notes", show.notes}}},
      {"snap_to",
       {{"guides", snap.guides}, {"grid", snap.grid}, {"layers", snap.layers}, {"slices", snap.slices},
        {"document_bounds", snap.document_bounds}}},
      {"flip_horizontal", o.flip_horizontal},
      {"pixel_aspect", o.pixel_aspect},
      {"pixel_aspect_correction", o.pixel_aspect_correction},
      {"pattern_preview", o.pattern_preview},
      {"pixel_art_preview", o.pixel_art_preview},
      {"arrange", o.arrange},
      {"font_preview_size", o.font_preview_size},
      {"language_features", o.language_features},
      {"middle_eastern_composer", o.middle_eastern_composer},
      {"guide_layout", o.guide_layout.get()}});
  all.push_back(std::string(kThemeKindNames[static_cast<std::size_t>(s.theme)]));
  all.push_back(std::string(name(s.tool)));
  return all.dump();
}

}  // namespace

std::uint64_t state_hash(const QuorvantisApp& app, std::optional<std::uint64_t> frame) {
  base::SipHasher13 h(0, 0);
  write_opt(h, frame);
  const engine::Session& session = app.session;
  h.write_u64(session.journal.size());
  write_opt(h, session.active);
  write_flag(h, session.clipboard.has_value());
  if (session.active && *session.active < session.docs.size()) {
    const engine::DocState& d = session.docs[*session.active];
    h.write_u64(d.document()->id.value);
    h.write_u64(d.revision);
    h.write_u64(d.active.has_value());
    if (d.active) h.write_u64(d.active->value);
    h.write_u64(d.selected.size());
    h.write_u64(d.isolated.size());
  }
  h.write_u64(app.state.recent_files.size());
  for (const std::string& path : app.state.recent_files) write_text(h, path);
  write_text(h, app.state.workspace_name);
  write_flag(h, app.state.palette_open);
  write_flag(h, app.state.free_transform.has_value());
  write_flag(h, app.state.text_editing.has_value());
  h.write_u64(app.state.dialogs.size());
  write_flag(h, app.discard_prompt.has_value());
  // The Raw Develop window is never shown on this platform.
  write_flag(h, false);
  write_text(h, view_state(app));
  write_text(h, session.prefs.interface.language);
  return h.finish();
}

void sync(QuorvantisApp& app, Context& ctx) {
  NativeMenu* menu = app.services.native_menu.get();
  if (!menu) return;
  const bool acted = std::ranges::any_of(ctx.input().events(), [](const ui::Event& e) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) return k->pressed;
    if (const auto* b = std::get_if<PointerButtonEvent>(&e)) return !b->pressed;
    return false;
  });
  const std::uint64_t hash = state_hash(app, acted ? std::optional(app.frame_counter) : std::nullopt);
  if (menu->last_state == hash && !menu->dirty) return;
  std::vector<menus::MenuItem> items = menus::menu_items(app);
  for (menus::MenuItem& item : items)
    if (!menus::modal_allows(app, item.id)) item.enabled = false;
  Layout layout = quorvantis_layout(items, i18n::current(), app.session.prefs.interface.language);
  if (!menu->clashes_logged) {
    for (const Clash& c : layout.clashes)
      base::log::write(base::log::Level::Info, "quorvantis_ui::native_menu",
                       fmt::format("menu: {} is {} on macOS and {} in Ambrelune; {}", c.chord, c.item, c.owner,
                                   c.message));
    menu->clashes_logged = true;
  }
  menu->backend->sync(layout.bar);
  menu->last_state = hash;
  menu->dirty = false;
}

}  // namespace quorvantis::ui::native_menu
