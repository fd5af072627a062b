#include "quorvantis/gpu/health.h"

#include <chrono>
#include <cstdlib>

#include "quorvantis/base/log.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::gpu::health {

namespace {
constexpr std::string_view kTarget = "quorvantis_gpu::health";
constexpr std::size_t kMaxChars = 200;

// Unicode White_Space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

std::string text(const Fault& fault) {
  if (fault.kind == Fault::Kind::Error) return "GPU error: " + fault.message;
  return fault.message.empty() ? std::string("GPU device lost") : "GPU device lost: " + fault.message;
}

std::string first_line(std::string_view message) {
  std::size_t start = 0;
  while (start <= message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    std::u32string line = base::utf8::decode(message.substr(start, end - start));
    std::size_t a = 0, b = line.size();
    while (a < b && is_space(line[a])) ++a;
    while (b > a && is_space(line[b - 1])) --b;
    if (a < b) {
      const std::size_t len = b - a;
      std::string out = base::utf8::encode(std::u32string_view(line).substr(a, std::min(len, kMaxChars)));
      if (len > kMaxChars) out += "\u2026";
      return out;
    }
    start = end + 1;
  }
  return {};
}

std::shared_ptr<DeviceHealth> DeviceHealth::watch(Device& device) {
  auto health = std::make_shared<DeviceHealth>();
  device.set_device_lost_callback([h = health](DeviceLostReason reason, const std::string& message) {
    record_lost(*h, reason, message);
  });
  device.on_uncaptured_error([h = health](const Error& error) { record_error(*h, error); });
  return health;
}

void DeviceHealth::mark(Fault fault) {
  std::lock_guard lock(mutex_);
  if (!fault_ || (fault_->kind == Fault::Kind::Error && fault.kind == Fault::Kind::Lost)) fault_ = std::move(fault);
  faulted_.store(true, std::memory_order_release);
}

std::optional<Fault> DeviceHealth::fault() const {
  if (!faulted_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(mutex_);
  return fault_;
}

void DeviceHealth::poll(Device& device) const {
  if (faulted()) return;
  (void)device.poll(false);
}

bool DeviceHealth::wait(Device& device, std::optional<SubmissionIndex> submission) const {
  if (faulted()) return false;
  if (auto r = device.poll(true, submission); !r)
    base::log::warn(kTarget, "GPU poll failed: " + std::string(describe(r.error())));
  return !faulted();
}

void record_error(DeviceHealth& health, const Error& error) {
  health.errors_.fetch_add(1, std::memory_order_relaxed);
  const std::string message = error.kind == ErrorFilter::OutOfMemory ? std::string("Out of Memory") : error.message;
  base::log::error(kTarget, "uncaptured error of the graphics layer: " + message);
  const std::string lower = ascii_lower(message);
  const bool lost = lower.find("lost") != std::string::npos || lower.find("destroyed") != std::string::npos;
  health.mark({lost ? Fault::Kind::Lost : Fault::Kind::Error, first_line(message)});
}

void record_lost(DeviceHealth& health, DeviceLostReason reason, std::string message) {
  if (message.empty()) message = reason == DeviceLostReason::Destroyed ? "device destroyed" : "lost by the driver";
  base::log::error(kTarget, std::string("GPU device lost (") +
                                (reason == DeviceLostReason::Destroyed ? "destroyed" : "unknown") + "): " + message);
  health.mark({Fault::Kind::Lost, std::move(message)});
}

std::optional<double> web_time_now() {
  static const bool tracing = std::getenv("QUORVANTIS_FX_TRACE") != nullptr;
  if (!tracing) return std::nullopt;
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace quorvantis::gpu::health
