#pragma once
// The system's file dialogs: zenity, else kdialog, run out of process on a
// thread named "file dialog" that answers through the request's reply
// handle; the UI thread only starts it. Being another program, the dialog
// never receives the window's synthetic input.
//
// The filters and the shape of the answer are pure functions, tested
// without a dialog; the dialog program is reached through `ProcessRunner`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/platform/process.h"
#include "quorvantis/ui/app/services.h"

namespace quorvantis::platform::file_dialog {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;  // lower case, no dot

  bool operator==(const Filter&) const = default;
};

// The literals as owned texts, in order.
std::vector<std::string> open_filter_extensions(std::span<const std::string_view> literals);

// The lower-cased (ASCII) extension of the path's last component; empty for
// "..", names without a dot and names whose only dot leads.
std::string suggested_extension(std::string_view path);

// Open: "All Formats" then "Ambrelune". Save: the swatch filter alone for
// "aco" and "ase"; else the 13 save formats with the suggested extension's
// one first (or a new one named after it when none matches).
std::vector<Filter> filters_for(const ui::FileDialogRequest& request);

enum class Helper : std::uint8_t { Zenity = 0, Kdialog = 1 };

// zenity when found on PATH, else kdialog, else none.
std::optional<Helper> find_helper(ProcessRunner& runner);

// The helper's command line. Save dialogs start at the suggested path,
// folder included; `parent_window` is the X11 window to attach to.
std::vector<std::string> helper_arguments(Helper helper, const ui::FileDialogRequest& request,
                                          std::optional<std::uint64_t> parent_window);

// The answer a finished helper gives: exit status 0 with paths, one per
// line (invalid UTF-8 replaced); anything else is a cancel. An Open without
// the several-files flag answers with one path.
std::optional<ui::FileDialogAnswer> read_answer(const ui::FileDialogRequest& request, const ProcessOutput& output);

using Entry = std::function<void(ui::FileDialogRequest request, ui::FileDialogReply reply)>;

// The services record's entry: empty (and one warning logged) when neither
// helper is found.
Entry make_entry(std::shared_ptr<ProcessRunner> runner, std::optional<std::uint64_t> parent_window);

}  // namespace quorvantis::platform::file_dialog
