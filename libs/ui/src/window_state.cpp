#include <cinttypes>
#include <cstdio>

#include "quorvantis/base/json.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {

namespace {
constexpr std::size_t kStateMaxDepth = 64;
}

std::string window_state_json(const WindowState& state) {
  base::json::Writer w(base::json::Writer::Style::Pretty);
  w.begin_object();
  w.key("layout");
  w.string(state.layout);
  w.key("memory");
  w.begin_object();
  for (const auto& [id, value] : state.memory) {
    char key[24];
    std::snprintf(key, sizeof(key), "%016" PRIx64, id);
    w.key(key);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) w.boolean(v);
          else if constexpr (std::is_same_v<T, std::int64_t>) w.int64(v);
          else if constexpr (std::is_same_v<T, double>) std::isfinite(v) ? w.f64(v) : w.null();
          else if constexpr (std::is_same_v<T, std::string>) w.string(v);
          else {
            w.begin_array();
            for (double d : v) std::isfinite(d) ? w.f64(d) : w.null();
            w.end_array();
          }
        },
        value);
  }
  w.end_object();
  w.end_object();
  return w.take();
}

std::expected<WindowState, std::string> parse_window_state(std::string_view text) {
  auto tree = base::json::parse(text, kStateMaxDepth);
  if (!tree) return std::unexpected(tree.error().message);
  const auto& root = *tree;
  if (!root.is_object()) return std::unexpected("window state is not an object");
  WindowState state;
  if (auto it = root.find("layout"); it != root.end() && it->is_string()) state.layout = it->get<std::string>();
  auto mem = root.find("memory");
  if (mem == root.end() || !mem->is_object()) return state;
  for (auto it = mem->begin(); it != mem->end(); ++it) {
    const std::string& key = it.key();
    std::uint64_t id = 0;
    if (key.size() != 16 || std::sscanf(key.c_str(), "%16" SCNx64, &id) != 1) continue;
    const auto& v = it.value();
    if (v.is_boolean()) state.memory[id] = v.get<bool>();
    else if (v.is_number_integer()) state.memory[id] = v.get<std::int64_t>();
    else if (v.is_number()) state.memory[id] = v.get<double>();
    else if (v.is_string()) state.memory[id] = v.get<std::string>();
    else if (v.is_array()) {
      std::vector<double> list;
      bool ok = true;
      for (const auto& e : v) {
        if (!e.is_number()) {
          ok = false;
          break;
        }
        list.push_back(e.get<double>());
      }
      if (ok) state.memory[id] = std::move(list);
    }
  }
  return state;
}

}  // namespace quorvantis::ui
