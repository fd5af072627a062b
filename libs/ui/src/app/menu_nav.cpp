#include "quorvantis/ui/app/menu_nav.h"

#include <algorithm>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/response.h"

namespace quorvantis::ui::menu_nav {
namespace {

const Id kState = Id::make("qv-menu-nav");
const Id kMarker = Id::make("qv-menu-nav-pass");

Nav fresh(std::vector<Id> tops) {
  Nav n;
  n.tops = std::move(tops);
  return n;
}

template <class T>
void cut(std::vector<T>& v, std::size_t n) {
  if (v.size() > n) v.resize(n);
}

}  // namespace

Nav Nav::load(Context& ctx) {
  Nav stored = ctx.memory().temp.get<Nav>(kState).value_or(Nav{});
  std::optional<std::size_t> shown;
  for (std::size_t i = 0; i < stored.tops.size(); ++i)
    if (ctx.memory().is_popup_open(stored.tops[i])) {
      shown = i;
      break;
    }
  if (shown) {
    if (stored.open == shown) return stored;
    Nav n = fresh(stored.tops);
    n.open = shown;
    return n;
  }
  if (stored.open) return fresh(stored.tops);
  return stored;
}

void Nav::store(Context& ctx) const {
  if (open) ctx.memory().temp.insert(kMarker, ctx.frame_nr());
  else ctx.memory().temp.remove<std::uint64_t>(kMarker);
  ctx.memory().temp.insert(kState, *this);
}

void Nav::begin_level(std::size_t level, Id root) {
  cut(rows, level);
  rows.resize(level + 1);
  rows[level].clear();
  cut(level_ids, level);
  level_ids.resize(level + 1);
  level_ids[level] = root;
  cut(level_rects, level);
  level_rects.resize(level + 1, Rect::nothing());
  level_rects[level] = Rect::nothing();
  cut(level_heights, level);
  level_heights.resize(level + 1, 0.0f);
  level_heights[level] = 0.0f;
}

void Nav::after_row(Context& ctx, std::size_t level, std::size_t index, bool highlighted, const Response& response) {
  const Vec2 delta = ctx.input().pointer().delta;
  const bool moved = delta.x != 0.0f || delta.y != 0.0f;
  if (moved && (response.hovered || response.contains_pointer)) {
    const bool is_highlight = level < highlight.size() && highlight[level] == index;
    if (!is_highlight) {
      if (highlight.size() <= level) highlight.resize(level + 1);
      highlight[level] = index;
      focus = level;
      ctx.request_repaint();
      return;
    }
    if (!scroll_pending) return;
  } else if (!(highlighted && scroll_pending)) {
    return;
  }
  if (level == focus) {
    scroll_request = std::pair{level, response.rect};
    scroll_pending = false;
  }
}

void Nav::step(std::size_t level, bool forward) {
  if (level >= rows.size()) return;
  std::vector<std::size_t> enabled;
  for (std::size_t i = 0; i < rows[level].size(); ++i)
    if (rows[level][i].enabled) enabled.push_back(i);
  if (enabled.empty()) return;
  const std::optional<std::size_t> c = level < highlight.size() ? highlight[level] : std::nullopt;
  std::size_t next = 0;
  if (forward) {
    next = enabled.front();
    if (c)
      for (std::size_t i : enabled)
        if (i > *c) {
          next = i;
          break;
        }
  } else {
    next = enabled.back();
    if (c)
      for (auto it = enabled.rbegin(); it != enabled.rend(); ++it)
        if (*it < *c) {
          next = *it;
          break;
        }
  }
  if (highlight.size() <= level) highlight.resize(level + 1);
  highlight[level] = next;
  cut(highlight, level + 1);
  focus = level;
  scroll_pending = true;
}

void Nav::open_sub(std::size_t level, Id widget) {
  if (level >= level_ids.size()) return;
  if (open_subs.size() <= level) open_subs.resize(level + 1);
  open_subs[level] = widget;
  cut(open_subs, level + 1);
  focus = level + 1;
  cut(highlight, level + 1);
  pending_first = level + 1;
}

std::optional<Id> Nav::open_sub_of(std::size_t level) const {
  return level < open_subs.size() ? open_subs[level] : std::nullopt;
}

void Nav::close_sub(std::size_t level) { cut(open_subs, level); }

void Nav::keys(Context& ctx, const std::vector<Id>& top_ids, std::optional<std::string>& chosen) {
  tops = top_ids;
  if (tops.empty() || !open) return;
  focus = std::min(focus, rows.empty() ? std::size_t{0} : rows.size() - 1);
  const Row* row = nullptr;
  if (focus < rows.size() && focus < highlight.size() && highlight[focus] && *highlight[focus] < rows[focus].size())
    row = &rows[focus][*highlight[focus]];
  InputState& in = ctx.input_mut();
  auto take = [&](Key k) {
    // Presses with Command or Control stay with the shortcuts.
    return in.consume_events([&](const Event& ev) {
      const auto* e = std::get_if<KeyEvent>(&ev);
      return e && e->pressed && e->key == k && !e->modifiers.command && !e->modifiers.ctrl;
    }) > 0;
  };
  auto switch_top = [&](std::size_t to) {
    ctx.memory().open_popup_id(tops[to]);
    open_subs.clear();
  };
  bool handled = true;
  if (take(Key::Escape)) {
    close_all(ctx);
    open_subs.clear();
  } else if (take(Key::Down)) {
    step(focus, true);
  } else if (take(Key::Up)) {
    step(focus, false);
  } else if (take(Key::Right)) {
    if (row && row->enabled && !row->command) open_sub(focus, row->widget);
    else switch_top((*open + 1) % tops.size());
  } else if (take(Key::Left)) {
    if (focus == 0) {
      switch_top((*open + tops.size() - 1) % tops.size());
    } else {
      close_sub(focus - 1);
      cut(highlight, focus);
      --focus;
    }
  } else if (take(Key::Enter) || take(Key::Space)) {
    if (row && row->enabled) {
      if (!row->command) {
        open_sub(focus, row->widget);
      } else {
        chosen = *row->command;
        close_all(ctx);
        open_subs.clear();
      }
    }
  } else {
    handled = false;
  }
  if (handled) ctx.request_repaint();
}

bool is_open(Context& ctx) {
  auto marker = ctx.memory().temp.get<std::uint64_t>(kMarker);
  return marker && *marker + 2 >= ctx.frame_nr();
}

bool pointer_on(const Region& region, Rect rect) {
  const auto pos = region.ctx().input().pointer().latest_pos;
  if (!pos) return false;
  if (pos->x < rect.min.x || pos->x > rect.max.x || pos->y < rect.min.y || pos->y > rect.max.y) return false;
  return region.ctx().layer_takes_pointer(region.layer(), *pos);
}

void close_all(Context& ctx) { ctx.memory().close_popup(); }

}  // namespace quorvantis::ui::menu_nav
