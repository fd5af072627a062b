#include "quorvantis/ui/app/native_menu.h"

#include <algorithm>
#include <array>

#include "quorvantis/base/hash.h"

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

}  // namespace quorvantis::ui::native_menu
