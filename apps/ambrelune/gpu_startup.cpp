#include "gpu_startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "quorvantis/base/json.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/log.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/gpu/gl.h"
#include "startup_files.h"

namespace quorvantis::app::gpu_startup {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "ambrelune";
constexpr std::string_view kGuardTarget = "ambrelune::gpu_startup";

std::string sys_error(int err) { return std::error_code(err, std::system_category()).message(); }
std::string_view name_of(GpuBackend b) { return engine::prefs::kGpuBackendNames[static_cast<std::size_t>(b)]; }

// The first `n` code points of valid UTF-8.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::string quote_opt(const std::optional<std::string>& s) {
  if (!s) return "None";
  std::string out = "Some(\"";
  for (char c : *s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}
}  // namespace

RenderPrefs read_render_prefs(std::optional<std::string_view> text) {
  base::json::Value root = base::json::Value::object();
  if (text)
    if (auto parsed = startup_files::parse_outside(*text); parsed && parsed->is_object()) root = std::move(*parsed);
  const base::json::Value* perf = nullptr;
  if (auto it = root.find("performance"); it != root.end() && it->is_object()) perf = &*it;
  auto member = [&](const char* key) -> const base::json::Value* {
    if (!perf) return nullptr;
    auto it = perf->find(key);
    return it == perf->end() ? nullptr : &*it;
  };
  RenderPrefs p;
  if (auto* v = member("gpuBackend"); v && v->is_string())
    p.preferred = engine::prefs::parse_gpu_backend(v->get<std::string>()).value_or(GpuBackend::Auto);
  bool use_gpu = true;
  if (auto* v = member("useGpu"); v && v->is_boolean()) use_gpu = v->get<bool>();
  const base::json::Value* mode = member("renderingMode");
  const std::string m = mode && mode->is_string() ? mode->get<std::string>() : std::string();
  if (m == "auto") p.mode = RenderingMode::Auto;
  else if (m == "gpu") p.mode = RenderingMode::Gpu;
  else if (m == "cpu") p.mode = RenderingMode::Cpu;
  else p.mode = !use_gpu || p.preferred == GpuBackend::Cpu ? RenderingMode::Cpu : RenderingMode::Auto;
  return p;
}

std::string marker_json(const Marker& m) {
  base::json::Writer w(base::json::Writer::Style::Compact);
  w.begin_object();
  w.key("adapter");
  w.string(m.adapter);
  w.key("adapterBackend");
  w.string(m.adapter_backend);
  w.key("backend");
  w.string(m.backend);
  w.key("driver");
  w.string(m.driver);
  w.key("version");
  w.string(m.version);
  w.end_object();
  return w.take();
}

std::optional<Marker> parse_marker(std::string_view text) {
  if (!base::utf8::is_valid(text)) text = {};
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return std::nullopt;
  base::json::Value root = base::json::Value::object();
  if (auto parsed = startup_files::parse_outside(text); parsed && parsed->is_object()) root = std::move(*parsed);
  auto get = [&](const char* key) -> std::string {
    auto it = root.find(key);
    return it != root.end() && it->is_string() ? first_chars(it->get<std::string>(), kFieldChars) : std::string();
  };
  return Marker{get("backend"), get("adapter"), get("adapterBackend"), get("driver"), get("version")};
}

std::string plan_debug(const Plan& p) {
  return "Plan { backend: " + std::string(engine::prefs::diagnostic_name(p.backend)) + ", env: " + quote_opt(p.env) +
         ", reason: " + quote_opt(p.reason) + ", remember: " + (p.remember ? "true" : "false") + " }";
}

Plan decide_plan(RenderPrefs prefs, bool safe_gpu, std::optional<std::string_view> override_value,
                 const std::optional<Marker>& leftover) {
  Plan plan = [&]() -> Plan {
    if (prefs.mode == RenderingMode::Cpu)
      return {GpuBackend::Cpu, std::nullopt, safe_gpu ? std::optional<std::string>(kSafeReason) : std::nullopt, false};
    if (safe_gpu) return {GpuBackend::Cpu, std::nullopt, std::string(kSafeReason), false};
    if (override_value) {
      std::string_view v = *override_value;
      const auto b = v.find_first_not_of(" \t\r\n\f\v");
      if (b != std::string_view::npos) {
        v = v.substr(b, v.find_last_not_of(" \t\r\n\f\v") - b + 1);
        return {GpuBackend::Auto, std::string(v),
                std::string(kOverrideVar) + "=" + std::string(v) + " overrides the backend", false};
      }
    }
    // OpenGL is the one hardware back end here; the others read as Auto.
    const GpuBackend preferred = prefs.preferred == GpuBackend::Gl ? GpuBackend::Gl : GpuBackend::Auto;
    const bool usable =
        leftover && (leftover->backend.empty() || engine::prefs::parse_gpu_backend(leftover->backend).has_value());
    if (!usable) return {preferred, std::nullopt, std::nullopt, false};
    GpuBackend failed = engine::prefs::parse_gpu_backend(leftover->backend).value_or(GpuBackend::Auto);
    if (failed == GpuBackend::Auto)
      failed = engine::prefs::parse_gpu_backend(leftover->adapter_backend).value_or(GpuBackend::Auto);
    std::string reason = "the previous start didn't finish on " + std::string(name_of(failed));
    if (!leftover->adapter.empty()) reason += " (" + leftover->adapter + ")";
    reason += "; using cpu";
    return {GpuBackend::Cpu, std::nullopt, std::move(reason), true};
  }();
  if (leftover)
    base::log::warn(kTarget, "the previous start didn't finish (GPU backend " + leftover->backend + ", adapter \"" +
                                 leftover->adapter + "\"); " + plan.reason.value_or(""));
  return plan;
}

Sentinel::~Sentinel() { close(); }

Sentinel::Sentinel(Sentinel&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), marker_(std::move(other.marker_)) {}

Sentinel& Sentinel::operator=(Sentinel&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    marker_ = std::move(other.marker_);
  }
  return *this;
}

std::expected<void, std::string> Sentinel::write(const Marker& m) {
  if (fd_ < 0) return std::unexpected(std::string("marker closed"));
  while (::ftruncate(fd_, 0) != 0)
    if (errno != EINTR) return std::unexpected(sys_error(errno));
  while (::lseek(fd_, 0, SEEK_SET) < 0)
    if (errno != EINTR) return std::unexpected(sys_error(errno));
  const std::string text = marker_json(m);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sys_error(errno));
    if (n == 0) return std::unexpected(std::string("write zero"));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  marker_ = m;
  return {};
}

void Sentinel::finish() {
  if (fd_ >= 0)
    while (::ftruncate(fd_, 0) != 0 && errno == EINTR) {
    }
  close();
  std::error_code ec;
  fs::remove(path_, ec);
}

void Sentinel::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<Sentinel> SentinelCell::take() {
  std::lock_guard lock(mutex);
  return std::exchange(sentinel, std::nullopt);
}

Opened open_sentinel(const fs::path& settings) {
  std::error_code ec;
  fs::create_directories(settings, ec);
  if (ec) {
    base::log::warn(kGuardTarget, "GPU startup marker: " + ec.message());
    return {};
  }
  const fs::path path = settings / "gpu-starting.json";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    base::log::warn(kGuardTarget, "GPU startup marker " + path.string() + ": " + sys_error(errno));
    return {};
  }
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    // Another instance is starting: its marker is its own.
    if (err != EWOULDBLOCK) base::log::warn(kGuardTarget, "GPU startup marker lock: " + sys_error(err));
    return {};
  }
  std::string text;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  Opened out;
  out.leftover = parse_marker(text);
  out.sentinel.emplace(path, fd);
  return out;
}

Marker attempt_marker(const Plan& p, std::string version) {
  Marker m;
  m.backend = p.env ? "env:" + *p.env : std::string(name_of(p.backend));
  m.version = std::move(version);
  return m;
}

std::expected<std::size_t, std::string> choose_adapter(const std::vector<Adapter>& adapters) {
  auto api_rank = [](std::string_view api) {
    if (api == "vulkan" || api == "metal") return 1;
    if (api == "dx12") return 2;
    if (api == "gl") return 3;
    return 4;
  };
  std::optional<std::size_t> best;
  auto key = [&](const Adapter& a) { return std::tuple(static_cast<int>(a.type), api_rank(a.api)); };
  for (std::size_t i = 0; i < adapters.size(); ++i)
    if (adapters[i].presents && (!best || key(adapters[i]) < key(adapters[*best]))) best = i;
  if (!best) return std::unexpected(std::string("no graphics adapter found"));
  return *best;
}

Adapter gl_adapter(std::string_view renderer) {
  return {std::string(renderer), "gl", gpu::gl::is_software_renderer(renderer) ? DeviceType::Software : DeviceType::Other,
          true};
}

void end_of_run(SentinelCell& cell, RunEnd end, const Plan& plan, const std::optional<Marker>& leftover) {
  // The marker describes the attempt that failed.
  if (end == RunEnd::GraphicsError && plan.backend != GpuBackend::Cpu && !plan.env) return;
  auto sentinel = cell.take();
  if (!sentinel) return;
  if (end != RunEnd::OtherError || !leftover) {
    sentinel->finish();
    return;
  }
  // Another failure: keep the earlier launch's failure known to the next one.
  if (auto w = sentinel->write(*leftover); !w)
    base::log::warn(kTarget, "couldn't restore previous GPU startup marker: " + w.error());
  sentinel->close();
}

void complete(SentinelCell& cell, std::optional<GpuBackend> remember_backend, bool remember_cpu,
              GpuBackend current_preference, const RunCommand& run) {
  if (auto sentinel = cell.take()) sentinel->finish();
  if (remember_cpu) {
    base::json::Value values = base::json::Value::object();
    values["performance.renderingMode"] = "cpu";
    values["performance.useGpu"] = false;
    if (auto r = run("prefs.set", base::json::Value{{"values", values}}); !r)
      base::log::warn(kTarget, "couldn't remember CPU recovery: " + r.error());
  }
  if (remember_backend && *remember_backend != current_preference) {
    const std::string name(name_of(*remember_backend));
    if (auto r = run("prefs.set", base::json::Value{{"path", "performance.gpuBackend"}, {"value", name}}); !r)
      base::log::warn(kTarget, "couldn't remember GPU backend " + name + ": " + r.error());
  }
}

}  // namespace quorvantis::app::gpu_startup
