#include "quorvantis/platform/file_dialog.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "quorvantis/base/log.h"
#include "quorvantis/base/text.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::platform::file_dialog {
namespace {

constexpr std::string_view kLogTarget = "ambrelune::services";

constexpr std::array<std::string_view, 49> kAllFormats = {
    "ambl", "qorvix", "psd", "psb", "psdt", "png", "jpg", "jpeg", "tif", "tiff", "webp", "gif", "bmp",
    "tga",  "ico",    "qoi", "exr", "hdr",  "pbm", "pgm", "ppm",  "pam", "pfm",  "heic", "heif", "hif",
    "dng",  "cr2",    "cr3", "nef", "nrw",  "arw", "pef", "orf",  "rw2", "raf",  "abr",  "grd",  "svg",
    "svgz", "pdf",    "aco", "ase", "af",   "afdesign", "afphoto", "afpub", "icc", "icm"};
constexpr std::array<std::string_view, 2> kNative = {"ambl", "qorvix"};

struct SaveFormat {
  std::string_view name;
  std::string_view extension;
};
constexpr std::array<SaveFormat, 13> kSaveFormats = {{{"Ambrelune", "ambl"},
                                                      {"PSD", "psd"},
                                                      {"PSB", "psb"},
                                                      {"PDF", "pdf"},
                                                      {"TIFF", "tif"},
                                                      {"PNG", "png"},
                                                      {"JPEG", "jpg"},
                                                      {"WebP", "webp"},
                                                      {"GIF", "gif"},
                                                      {"BMP", "bmp"},
                                                      {"Targa", "tga"},
                                                      {"OpenEXR", "exr"},
                                                      {"QuorVantis", "qorvix"}}};


std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The last component of a path; empty when it ends in "/" or is empty.
std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ordinary_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

std::string patterns(const Filter& f, std::string_view separator) {
  std::string out;
  for (const auto& e : f.extensions) {
    if (!out.empty()) out += separator;
    out += "*." + e;
  }
  return out;
}

}  // namespace

std::vector<std::string> open_filter_extensions(std::span<const std::string_view> literals) {
  return {literals.begin(), literals.end()};
}

std::string suggested_extension(std::string_view path) {
  std::string_view name = last_component(path);
  if (!ordinary_name(name)) return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return base::ascii_lower(base::utf8::replace_invalid(name.substr(dot + 1)));
}

std::vector<Filter> filters_for(const ui::FileDialogRequest& request) {
  const auto* save = std::get_if<ui::FileDialogRequest::Save>(&request.value);
  if (!save)
    return {Filter{"All Formats", open_filter_extensions(kAllFormats)},
            Filter{"Ambrelune", open_filter_extensions(kNative)}};
  const std::string ext = suggested_extension(save->suggested);
  if (ext == "aco") return {Filter{"Color Swatches", {"aco"}}};
  if (ext == "ase") return {Filter{"Swatch Exchange", {"ase"}}};
  std::vector<Filter> out;
  for (const auto& f : kSaveFormats) out.push_back(Filter{std::string(f.name), {std::string(f.extension)}});
  auto match = std::find_if(out.begin(), out.end(), [&](const Filter& f) { return f.extensions[0] == ext; });
  if (match != out.end())
    std::rotate(out.begin(), match, match + 1);
  else if (!ext.empty())
    out.insert(out.begin(), Filter{ascii_upper(ext), {ext}});
  return out;
}

std::optional<Helper> find_helper(ProcessRunner& runner) {
  if (runner.has_program("zenity")) return Helper::Zenity;
  if (runner.has_program("kdialog")) return Helper::Kdialog;
  return std::nullopt;
}

std::vector<std::string> helper_arguments(Helper helper, const ui::FileDialogRequest& request,
                                          std::optional<std::uint64_t> parent_window) {
  const auto filters = filters_for(request);
  const auto* save = std::get_if<ui::FileDialogRequest::Save>(&request.value);
  const auto* open = std::get_if<ui::FileDialogRequest::Open>(&request.value);
  std::vector<std::string> argv;
  if (helper == Helper::Zenity) {
    argv = {"zenity", "--file-selection"};
    if (save) {
      argv.push_back("--save");
      if (!save->suggested.empty()) argv.push_back("--filename=" + save->suggested);
    } else if (open->multiple) {
      argv.push_back("--multiple");
      argv.push_back("--separator=\n");
    }
    for (const auto& f : filters) argv.push_back("--file-filter=" + f.name + " | " + patterns(f, " "));
    if (parent_window) argv.push_back(fmt::format("--attach={}", *parent_window));
    return argv;
  }
  std::string filter_text;
  for (const auto& f : filters) {
    if (!filter_text.empty()) filter_text += "\n";
    filter_text += patterns(f, " ") + "|" + f.name;
  }
  argv = {"kdialog"};
  if (parent_window) {
    argv.push_back("--attach");
    argv.push_back(std::to_string(*parent_window));
  }
  if (save) {
    argv.push_back("--getsavefilename");
    argv.push_back(save->suggested.empty() ? std::string(".") : save->suggested);
  } else {
    argv.push_back("--getopenfilename");
    argv.push_back(".");
  }
  argv.push_back(filter_text);
  if (open && open->multiple) {
    argv.push_back("--multiple");
    argv.push_back("--separate-output");
  }
  return argv;
}

std::optional<ui::FileDialogAnswer> read_answer(const ui::FileDialogRequest& request, const ProcessOutput& output) {
  if (output.status != 0) return std::nullopt;
  std::string text = base::utf8::replace_invalid(
      std::string_view(reinterpret_cast<const char*>(output.output.data()), output.output.size()));
  std::vector<std::string> paths;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty()) paths.emplace_back(line);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  if (paths.empty()) return std::nullopt;
  if (std::holds_alternative<ui::FileDialogRequest::Save>(request.value)) return ui::FileDialogAnswer{paths.front()};
  if (!std::get<ui::FileDialogRequest::Open>(request.value).multiple) paths.resize(1);
  return ui::FileDialogAnswer{std::move(paths)};
}

Entry make_entry(std::shared_ptr<ProcessRunner> runner, std::optional<std::uint64_t> parent_window) {
  auto helper = find_helper(*runner);
  if (!helper) {
    base::log::warn(kLogTarget, "neither zenity nor kdialog was found; file dialogs are unavailable");
    return {};
  }
  return [runner, helper = *helper, parent_window](ui::FileDialogRequest request, ui::FileDialogReply reply) {
    auto argv = helper_arguments(helper, request, parent_window);
    try {
      std::thread waiter([runner, argv = std::move(argv), request = std::move(request),
                          reply = std::move(reply)]() mutable {
        pthread_setname_np(pthread_self(), "file dialog");
        RunOptions options;
        options.deadline = std::nullopt;
        std::optional<ui::FileDialogAnswer> answer;
        try {
          auto out = runner->run(argv, {}, options);
          if (!out)
            base::log::warn(kLogTarget, fmt::format("the file dialog failed: {}", out.error()));
          else if (out->status != 0 && out->status != 1)
            base::log::warn(kLogTarget, fmt::format("the file dialog ended with exit status {}", out->status));
          else
            answer = read_answer(request, *out);
        } catch (const std::exception& e) {
          base::log::error(kLogTarget, fmt::format("the file dialog failed: {}", e.what()));
        }
        std::move(reply).send(std::move(answer));
      });
      waiter.detach();
    } catch (const std::system_error& e) {
      base::log::error(kLogTarget, fmt::format("couldn't wait for the file dialog: {}", e.what()));
    }
  };
}

}  // namespace quorvantis::platform::file_dialog
