// Fuzz target: the INI reader on any file content; every section, key and value read back.
#include <cstdint>

#include "rtl/IniFile.h"
#include "rtl/StringList.h"
#include "tests/fuzz/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvxfuzz::TMemoryFile file(data, size);
  const rtl::TBigIniFile ini(file.Path());
  rtl::TStringList sections;
  ini.ReadSections(sections);
  for (const std::string& section : sections.Items()) {
    rtl::TStringList idents;
    ini.ReadSection(section, idents);
    for (const std::string& ident : idents.Items()) {
      ini.ReadString(section, ident, "");
      ini.ReadInteger(section, ident, 0);
      ini.ReadBool(section, ident, false);
    }
    ini.SectionExists(section);
  }
  return 0;
}
