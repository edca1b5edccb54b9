// The host's language service (ILanguageService): display texts for caption keys such as
// "_Settings". Built-in English texts, overridable from a language file of "key=text" lines
// (UTF-8; blank lines and lines starting with '#' or ';' are skipped). A key without a text
// answers the key itself. Read by the plug-in's forms on the host's main thread.
#pragma once

#include <map>
#include <string>

#include "rtl/Interfaces.h"
#include "contract/HostInterfaces.h"

class TLanguageService : public rtl::TInterfacedImpl<ILanguageService> {
 public:
  TLanguageService();

  // Adds or replaces the texts of the file; raises rtl::Exception naming the file (and the
  // line) when it cannot be read or a line is not "key=text".
  void LoadFile(const std::string& path);

  void Translate(const std::wstring& key, std::wstring& text) override;

 private:
  std::map<std::wstring, std::wstring> FTexts;
};
