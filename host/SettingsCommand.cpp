// The settings command: see SettingsCommand.h.
#include "host/SettingsCommand.h"

#include "host/PluginReport.h"

#include "rtl/Format.h"
#include "rtl/Forms.h"
#include "rtl/SysUtils.h"

// Changes check boxes on the plug-ins' settings pages when asked to, then prints the pages as
// text. The arguments become name and value pairs before any plug-in is loaded, so a malformed
// option fails early. Each name is then looked up among the controls of all pages, and the boxes
// found are changed in memory. Storing is left to the plug-ins, which are told by a single event
// after the last change. The pages are printed last and so show the new values.
const char* const kSettingsDetails =
    "Options:\n"
    "  --set NAME=true|false  check or clear the check box NAME (its name with or without the "
    "\"cb\" prefix, or its caption, e.g. Deinterlace), then fire the store-settings event so "
    "that the plug-in stores it\n";

namespace {

// Lets a user leave out the prefix: "Deinterlace" also finds a box named "cbDeinterlace".
constexpr const char* kCheckBoxPrefix = "cb";

struct TSetting {
  std::string Name;
  bool Checked = false;
};

// Splits at the first "=" and ignores the case of the value: "Deinterlace=TRUE" gives the name
// Deinterlace and true. "=true" has no name, and "A=B=true" leaves the value "b=true"; both are
// refused.
TSetting ParseSetting(const std::string& text) {
  const size_t equals = text.find('=');
  const std::string value =
      equals == std::string::npos ? "" : rtl::LowerCase(text.substr(equals + 1));
  if (equals == 0 || equals == std::string::npos || (value != "true" && value != "false"))
    throw EUsageError("settings: --set needs NAME=true or NAME=false, not \"" + text + "\"");
  return TSetting{text.substr(0, equals), value == "true"};
}

std::vector<TSetting> ParseSettingsOptions(const std::vector<std::string>& args) {
  std::vector<TSetting> settings;
  for (size_t i = 0; i < args.size(); ++i) {
    // Takes the next argument as the value. A "--set" at the very end has none, matches neither
    // form and is reported as unexpected.
    if (args[i] == "--set" && i + 1 < args.size())
      settings.push_back(ParseSetting(args[++i]));
    else if (args[i].rfind("--set=", 0) == 0)
      settings.push_back(ParseSetting(args[i].substr(6)));
    else
      throw EUsageError("settings: unexpected \"" + args[i] + "\"; see kinovex-host help settings");
  }
  return settings;
}

// A caption as shown: the accelerator and translation marks of untranslated keys left as they are.
std::string Text(const std::wstring& caption) { return rtl::WideToUtf8(caption); }

// Tries the control's name, the name with the prefix added and the caption, so any one of them is
// enough.
bool NamesCheckBox(const rtl::TCheckBox& box, const std::string& name) {
  return rtl::SameText(box.Name, name) || rtl::SameText(box.Name, kCheckBoxPrefix + name) ||
         rtl::SameText(Text(box.Caption), name);
}

// The grid's name labels the first row only, and later rows get a blank label. The first column is
// padded to 40 so that the second starts at the same place in each row; further cells follow after
// two spaces. A grid without rows writes nothing.
void WriteGrid(std::ostream& out, const rtl::TStringGrid& grid) {
  bool first = true;
  for (int row = 0; row < grid.RowCount(); ++row) {
    std::string line;
    for (int col = 0; col < grid.ColCount(); ++col) {
      const std::string cell = Text(grid.Cells(col, row));
      line += col == 0 ? rtl::Format("%-40s", cell.c_str()) : "  " + cell;
    }
    line = rtl::Trim(line);
    out << rtl::Format(kFieldFormat, first ? (grid.Name + ":").c_str() : "",
                       line.empty() ? "(empty row)" : line.c_str());
    first = false;
  }
}

}  // namespace

// The control's class decides how it is shown. Kinds other than grid, check box and label are
// passed over without a line.
void WriteFormText(std::ostream& out, const rtl::TForm& form) {
  out << rtl::Format(kFieldFormat, "Caption:", Text(form.Caption).c_str());
  for (const rtl::TControl* control : form.Controls()) {
    const std::string label = control->Name + ":";
    if (const auto* grid = dynamic_cast<const rtl::TStringGrid*>(control)) {
      WriteGrid(out, *grid);
    } else if (const auto* box = dynamic_cast<const rtl::TCheckBox*>(control)) {
      out << rtl::Format(
          kFieldFormat, label.c_str(),
          (std::string(box->Checked ? "[x] " : "[ ] ") + Text(box->Caption)).c_str());
    } else if (dynamic_cast<const rtl::TLabel*>(control)) {
      out << rtl::Format(kFieldFormat, label.c_str(), Text(control->Caption).c_str());
    }
  }
}

int RunSettings(TCommandContext& context) {
  const std::vector<TSetting> settings = ParseSettingsOptions(context.Arguments());
  if (context.LoadPlugins() == 0) return NoPluginLoaded(context);
  TSettingsPages& pages = context.Session().Host().SettingsPages();
  for (const TSetting& setting : settings) {
    // The first match in page and control order wins. The loops run on after it, and the test of
    // found keeps a later box with the same name or caption from replacing it.
    rtl::TCheckBox* found = nullptr;
    for (const auto& [path, page] : pages.Pages())
      for (rtl::TControl* control : page.Form->Controls())
        if (auto* box = dynamic_cast<rtl::TCheckBox*>(control);
            box && !found && NamesCheckBox(*box, setting.Name))
          found = box;
    // Returns before the event is fired, so one unknown name means that none of the settings given
    // is stored.
    if (!found) {
      context.Out() << "No settings page has a check box \"" << setting.Name << "\".\n";
      return kExitCodeFailed;
    }
    found->Checked = setting.Checked;
  }
  if (!settings.empty()) {
    // Fired once for all settings, after every box has its new value. A name given twice ends up
    // with its last value.
    const TEventDelivery delivery = context.Session().Host().FireEvent(kEventStoreSettings);
    context.Session().ServiceMainThread(0);
    for (const TSetting& setting : settings)
      context.Out() << rtl::Format("%s set to %s.\n", setting.Name.c_str(),
                                   setting.Checked ? "true" : "false");
    context.Out() << rtl::Format(
        "Stored: event 1319 (store-settings) delivered to %d listener(s).\n", delivery.Delivered);
    for (const std::string& failure : delivery.Failures)
      context.Out() << "  failed: " << failure << "\n";
    // A listener's failure ends the command here with the failed exit code, and the pages are not
    // printed.
    if (!delivery.Failures.empty()) return kExitCodeFailed;
  }
  // Reached with or without --set; without it the command only shows the pages and fires no event.
  if (pages.Pages().empty()) context.Out() << "No settings page was added.\n";
  for (const auto& [path, page] : pages.Pages()) {
    context.Out() << "\nSettings page " << path << " (" << page.Owner << ")\n";
    WriteFormText(context.Out(), *page.Form);
  }
  return kExitCodeOk;
}
