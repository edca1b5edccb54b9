// The plug-in report of `kinovex-host info`: see PluginReport.h.
#include "host/PluginReport.h"

#include <exception>
#include <vector>

#include "rtl/Format.h"
#include "rtl/Forms.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"

namespace {

// Stands in for an empty list, so that the field still shows up in the report.
constexpr const char* kNone = "(none)";

// Writes a field whose value has several lines: the label on the first, blanks before the rest.
void WriteLines(std::ostream& out, const char* label, const std::vector<std::string>& lines) {
  // Without this case the loop below would write nothing at all, not even the label.
  if (lines.empty()) {
    out << rtl::Format(kFieldFormat, label, kNone);
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i)
    out << rtl::Format(kFieldFormat, i == 0 ? label : "", lines[i].c_str());
}

// Picks the plug-in's services by owner tag, which is its file name without the folder.
// WritePlugin uses the result twice: for the service lines and for finding the IPluginInfo
// objects.
std::vector<TServiceEntry> ServicesOf(THostSession& session, const TLoadedPlugin& plugin) {
  std::vector<TServiceEntry> owned;
  for (TServiceEntry& entry : session.Host().Registry().Services())
    if (entry.Owner == plugin.FileName) owned.push_back(std::move(entry));
  return owned;
}

// One line per service, the interface first and then the registered name in quotes.
std::vector<std::string> ServiceLines(const std::vector<TServiceEntry>& services) {
  std::vector<std::string> lines;
  for (const TServiceEntry& entry : services)
    lines.push_back(rtl::Format("%s \"%s\"", InterfaceName(entry.IID).c_str(), entry.Name.c_str()));
  return lines;
}

// Matches pages by the same owner tag as ServicesOf, and lists only their tree paths.
std::vector<std::string> PageLines(THostSession& session, const TLoadedPlugin& plugin) {
  std::vector<std::string> lines;
  for (const auto& [path, page] : session.Host().SettingsPages().Pages())
    if (page.Owner == plugin.FileName) lines.push_back(path);
  return lines;
}

// The lines of every IPluginInfo the plug-in registered.
std::vector<std::string> InfoLines(const std::vector<TServiceEntry>& services) {
  std::vector<std::string> lines;
  for (const TServiceEntry& entry : services) {
    if (!(entry.IID == IPluginInfo::IID)) continue;
    // Being registered under the interface's id does not prove that the object supports it, so the
    // object itself is asked. One that does not answer gets a line of its own, and the loop goes
    // on to the next service.
    rtl::IPtr<IPluginInfo> info = rtl::Query<IPluginInfo>(entry.Instance);
    if (!info) {
      lines.push_back("(the registered object does not answer IPluginInfo)");
      continue;
    }
    rtl::TStringList list;
    try {
      // The list is filled by plug-in code, which may throw halfway. The failure becomes a line of
      // the report, and whatever was added to the list before it follows that line, so one bad
      // plug-in does not end the report.
      info->GetInfo(list);
    } catch (...) {
      lines.push_back("(GetInfo failed: " + ExceptionText(std::current_exception()) + ")");
    }
    lines.insert(lines.end(), list.Items().begin(), list.Items().end());
  }
  return lines;
}

void WritePlugin(std::ostream& out, THostSession& session, const TLoadedPlugin& plugin) {
  // Dereferenced without a test: the manager keeps a plug-in only after Initialize handed back an
  // object.
  const TCustomPlugin& object = *plugin.Object;
  const std::vector<TServiceEntry> services = ServicesOf(session, plugin);
  out << plugin.FileName << "\n";
  out << rtl::Format(kFieldFormat, "File:", object.FPluginFileName.c_str());
  out << rtl::Format(kFieldFormat, "Class:", object.ClassName().c_str());
  // The shared field format takes two strings, so the number is turned into text first.
  out << rtl::Format(kFieldFormat, "Key:", std::to_string(plugin.Key).c_str());
  out << rtl::Format(kFieldFormat, "Version:", object.FVersion.c_str());
  out << rtl::Format(kFieldFormat, "File date:", object.FFileDate.c_str());
  out << rtl::Format(kFieldFormat, "Module path:", object.FModulePath.c_str());
  WriteLines(out, "Services:", ServiceLines(services));
  WriteLines(out, "Settings pages:", PageLines(session, plugin));
  std::vector<std::string> info = InfoLines(services);
  // Unlike services and pages, this section is left out when empty, since a plug-in need not
  // register an IPluginInfo.
  if (!info.empty()) WriteLines(out, "Information:", info);
}

// An empty owner tag means that no plug-in made the registration.
std::string OwnerText(const std::string& owner) { return owner.empty() ? "the host" : owner; }

// Everything registered with the host, by whoever registered it.
void WriteHostRegistrations(std::ostream& out, THostSession& session) {
  // Not filtered by owner: a plug-in's services, already listed in its own section, appear here
  // again with the owner in brackets, for example "(a.so)".
  std::vector<std::string> services;
  for (const TServiceEntry& entry : session.Host().Registry().Services())
    services.push_back(rtl::Format("%s \"%s\" (%s)", InterfaceName(entry.IID).c_str(),
                                   entry.Name.c_str(), OwnerText(entry.Owner).c_str()));
  std::vector<std::string> pages;
  for (const auto& [path, page] : session.Host().SettingsPages().Pages())
    pages.push_back(rtl::Format("%s \"%s\" (%s)", path.c_str(),
                                rtl::WideToUtf8(page.Form->Caption).c_str(),
                                OwnerText(page.Owner).c_str()));
  out << "\nHost\n";
  WriteLines(out, "Services:", services);
  WriteLines(out, "Settings pages:", pages);
}

}  // namespace

// Writes the folder, one block per plug-in in load order, the host's registrations and then the
// totals. With no plug-in loaded the loop writes nothing, but the host section and the count line
// still appear.
void WritePluginReport(std::ostream& out, THostSession& session) {
  const std::vector<TLoadedPlugin>& plugins = session.Plugins().Plugins();
  out << "Plug-in folder: " << session.PluginsDir() << "\n";
  for (const TLoadedPlugin& plugin : plugins) {
    out << "\n";
    WritePlugin(out, session, plugin);
  }
  WriteHostRegistrations(out, session);
  // The size is cast because %d expects an int. The skipped count covers every module refused
  // since the manager was made.
  out << rtl::Format("\n%d plug-in(s) loaded, %d skipped.\n", static_cast<int>(plugins.size()),
                     session.Plugins().SkippedCount());
}
