#include "quorvantis/platform/services.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "quorvantis/base/log.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/format/recovery.h"
#include "quorvantis/io/export.h"
#include "quorvantis/io/import.h"
#include "quorvantis/platform/clipboard.h"
#include "quorvantis/platform/file_dialog.h"
#include "quorvantis/ui/app/file_open.h"

namespace quorvantis::platform::services {
namespace {

constexpr std::string_view kLogTarget = "ambrelune::services";
constexpr std::string_view kNoConfig = "no config directory";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The recovery store shared by the five entries; the busy flag turns a
// re-entrant call into a refusal instead of a second use of the store.
struct RecoveryCell {
  bool busy = false;
  std::optional<format::autosave::RecoveryStore> store;
};

// Runs `use` on the store, or gives `refusal` its text when busy or absent.
template <class Use, class Refusal>
auto with_store(RecoveryCell& cell, Use use, Refusal refusal) {
  if (cell.busy) return refusal(std::string_view("crash recovery is busy"));
  if (!cell.store) return refusal(kNoConfig);
  cell.busy = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{cell.busy};
  return use(*cell.store);
}

}  // namespace

std::optional<std::filesystem::path> prefs_file(const std::optional<std::filesystem::path>& settings_folder) {
  if (!settings_folder) return std::nullopt;
  return *settings_folder / "preferences.json";
}

ui::TextResult write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto r = format::atomic_write(path, bytes);
  if (!r) return std::unexpected(std::move(r.error().text));
  return {};
}

ui::TextResult append_text(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::generic_category().message(errno));
  std::size_t done = 0;
  std::optional<std::string> failure;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = std::generic_category().message(errno);
      break;
    }
    if (n == 0) {
      failure = "failed to write whole buffer";
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !failure) failure = std::generic_category().message(errno);
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

ui::TextResult open_url(ProcessRunner& runner, std::string_view url) {
  if (url.starts_with('-'))
    return std::unexpected(fmt::format("refused to open \"{}\": a link may not begin with \"-\"", url));
  const std::string argv[] = {"xdg-open", std::string(url)};
  return runner.start_detached(argv);
}

void add_recovery(ui::Services& s, const std::optional<std::filesystem::path>& settings_folder) {
  auto cell = std::make_shared<RecoveryCell>();
  if (settings_folder) cell->store.emplace(*settings_folder / "Recovery");

  s.recovery_autosave = [cell](std::shared_ptr<const doc::Document> document, std::uint64_t revision,
                               std::optional<std::string> path) -> ui::TextResult {
    return with_store(
        *cell,
        [&](format::autosave::RecoveryStore& store) {
          return store.autosave_checked(std::move(document), revision, std::move(path));
        },
        [](std::string_view text) -> ui::TextResult { return std::unexpected(std::string(text)); });
  };
  s.recovery_take_completed = [cell]() {
    return with_store(
        *cell,
        [](format::autosave::RecoveryStore& store) {
          std::vector<ui::AutosaveDone> out;
          for (auto& done : store.take_completed())
            out.push_back(ui::AutosaveDone{doc::DocId{done.document}, done.revision, std::move(done.outcome)});
          return out;
        },
        [](std::string_view) { return std::vector<ui::AutosaveDone>{}; });
  };
  s.recovery_discard = [cell](doc::DocId document) {
    with_store(
        *cell, [&](format::autosave::RecoveryStore& store) { (void)store.discard(document.value); },
        [](std::string_view) {});
  };
  s.recovery_recover_all = [cell]() {
    return with_store(
        *cell,
        [](format::autosave::RecoveryStore& store) {
          auto found = store.recover();
          // Entries that do not load stay on disk for a later look.
          for (const auto& failed : found.failed)
            base::log::warn(kLogTarget, fmt::format("couldn't recover {}: {}", failed.entry.bundle.string(),
                                                    failed.error.text()));
          std::vector<ui::Recovered> out;
          for (auto& r : found.documents)
            out.push_back(ui::Recovered{std::move(r.document), r.entry.info.key, r.entry.info.original_path});
          return out;
        },
        [](std::string_view) { return std::vector<ui::Recovered>{}; });
  };
  s.recovery_adopt = [cell](doc::DocId document, std::string_view key) {
    with_store(
        *cell, [&](format::autosave::RecoveryStore& store) { store.adopt(document.value, key); },
        [](std::string_view) {});
  };
}

void terminate_later() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || SDL_PushEvent(&quit) < 0)
    base::log::warn(kLogTarget, "quit: no window event loop runs; not terminating");
}

ui::Services native(const Options& options) {
  ui::Services s;
  auto runner = options.runner ? options.runner : system_runner();

  s.import_bytes = [](std::string_view name,
                      std::span<const std::uint8_t> bytes) -> std::expected<io::ImportResult, std::string> {
    auto r = io::import_with(name, bytes, raster::interrupt::default_hooks());
    if (!r) return std::unexpected(r.error().text());
    return std::move(*r);
  };
  s.export_document = [](const doc::Document& document, std::string_view path,
                         const ui::ExportSettings& settings) -> std::expected<ui::ExportResult, std::string> {
    io::ExportOptions o;
    o.encode.webp_lossless = settings.lossless;
    o.encode.jpeg_quality = settings.jpeg_quality.value_or(90);
    o.encode.webp_quality = settings.webp_quality.value_or(80);
    o.psb = false;
    o.tiff_layers = !settings.single_layer;
    o.drop_metadata = !settings.keep_metadata;
    auto r = io::export_(document, path, o);
    if (!r) return std::unexpected(r.error().text());
    return ui::ExportResult{std::move(r->bytes), std::move(r->warnings)};
  };
  s.write_file = [](std::string_view path, std::span<const std::uint8_t> bytes) {
    return write_atomic(std::filesystem::path(path), bytes);
  };
  s.save_native_file = [](const doc::Document& document, std::string_view path) -> ui::TextResult {
    auto r = io::save_native_file(document, std::filesystem::path(path));
    if (!r) return std::unexpected(r.error().text());
    return {};
  };
  s.encode_png = [](std::uint32_t width, std::uint32_t height,
                    std::span<const std::uint8_t> rgba) -> std::expected<ui::Bytes, std::string> {
    auto image = codecs::Image::from_raw(width, height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                         ui::Bytes(rgba.begin(), rgba.end()));
    if (!image) return std::unexpected(image.error().text());
    auto png = codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{});
    if (!png) return std::unexpected(png.error().text());
    return std::move(*png);
  };
  s.open_url = [runner](std::string_view url) { return open_url(*runner, url); };

  auto board = std::make_shared<clipboard::Clipboard>(runner, clipboard::pick_tool(*runner));
  s.clipboard_set_image = [board](std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    return board->set_image(width, height, rgba);
  };
  s.clipboard_get_image = [board]() { return board->get_image(); };

  const auto prefs = prefs_file(options.settings_folder);
  s.read_prefs = [prefs]() -> std::optional<std::string> {
    if (!prefs) return std::nullopt;
    auto bytes = ui::file_open::read_regular_file(prefs->string());
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!base::utf8::is_valid(text)) return std::nullopt;
    return text;
  };
  s.write_prefs = [prefs](std::string_view text) -> ui::TextResult {
    if (!prefs) return std::unexpected(std::string(kNoConfig));
    // The settings folder may not exist yet on a first run.
    std::error_code ec;
    std::filesystem::create_directories(prefs->parent_path(), ec);
    return write_atomic(*prefs, as_bytes(text));
  };
  s.append_text = [](std::string_view path, std::string_view text) {
    return append_text(std::filesystem::path(path), text);
  };
  s.file_dialog = file_dialog::make_entry(runner, options.parent_window);
  add_recovery(s, options.settings_folder);
  s.terminate_later = terminate_later;
  return s;
}

}  // namespace quorvantis::platform::services
