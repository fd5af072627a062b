// Menus in the null shell over the 7680 x 4320 document of the canvas
// benchmarks: the menu list with its predicates, the binding table, a
// French menu search, and the UI time of a frame with a submenu open at
// zoom 1/4, 1 and 8 (opening menus must not re-render the
// canvas: the counter reports texels uploaded per frame).

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "quorvantis/ui/app/menu_nav.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/shortcut_dispatch.h"
#include "quorvantis/ui/context.h"
#include "ui_window.h"

namespace quorvantis::ui {
namespace {

using MenuWindow = bench_window::SceneWindow;

MenuWindow& menu_window() { return bench_window::scene_window(); }

void BM_MenuItems(benchmark::State& state) {
  MenuWindow& w = menu_window();
  for (auto _ : state) benchmark::DoNotOptimize(menus::menu_items(*w.app));
}
BENCHMARK(BM_MenuItems)->Unit(benchmark::kMicrosecond);

void BM_ShortcutBindings(benchmark::State& state) {
  MenuWindow& w = menu_window();
  for (auto _ : state) benchmark::DoNotOptimize(shortcut_dispatch::bindings(*w.app));
}
BENCHMARK(BM_ShortcutBindings)->Unit(benchmark::kMicrosecond);

void BM_MenuSearchFrench(benchmark::State& state) {
  MenuWindow& w = menu_window();
  const auto items = menus::menu_items(*w.app);
  const i18n::Lang fr = *i18n::Lang::from_code("fr");
  for (auto _ : state) benchmark::DoNotOptimize(menus::search_items(items, "flou", fr));
}
BENCHMARK(BM_MenuSearchFrench)->Unit(benchmark::kMicrosecond);

// A submenu opened by the keys, then timed frames: Layer > Smart Objects >
// Stack Mode when its commands exist, else Window > Workspace (the counter
// reports the levels drawn).
void BM_FrameWithSubmenuOpen(benchmark::State& state) {
  MenuWindow& w = menu_window();
  auto& view = w.view();
  view.fit_pending = false;
  view.zoom = static_cast<float>(state.range(0)) / 16.0f;
  w.frame();
  const auto record = menus::bar_record(w.shell.ctx());
  if (!record || record->titles.size() < 4) {
    state.SkipWithError("no menu bar");
    return;
  }
  const bool stack = menus::is_enabled(*w.app, "layer.smartObjects.stackMode.mean");
  w.shell.click(record->titles[stack ? 3 : 8].center());
  w.frame();
  w.frame();
  const std::vector<std::string_view> path =
      stack ? std::vector<std::string_view>{"Smart Objects", "Stack Mode"} : std::vector<std::string_view>{"Workspace"};
  for (std::string_view target : path) {
    for (int i = 0; i < 120; ++i) {
      const menu_nav::Nav nav = menu_nav::Nav::load(w.shell.ctx());
      const std::size_t level = nav.focus;
      bool found = false;
      if (level < nav.highlight.size() && nav.highlight[level] && level < nav.rows.size()) {
        const auto& row = nav.rows[level][*nav.highlight[level]];
        found = !row.command && row.widget == nav.level_ids[level].with("sub").with(target);
      }
      if (found) break;
      w.shell.key(Key::Down);
      w.frame();
    }
    w.shell.key(Key::Right);
    w.frame();
    w.frame();
  }
  const std::uint64_t before = w.uploaded();
  for (auto _ : state) w.frame();
  state.counters["texels/frame"] = benchmark::Counter(
      static_cast<double>(w.uploaded() - before), benchmark::Counter::kAvgIterations);
  state.counters["levels"] = static_cast<double>(menu_nav::Nav::load(w.shell.ctx()).rows.size());
  w.shell.key(Key::Escape);
  w.frame();
}
BENCHMARK(BM_FrameWithSubmenuOpen)->Arg(4)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvantis::ui
