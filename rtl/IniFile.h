// TBigIniFile: the INI-file reader of the run-time layer (the configuration store's optional
// INI source). The file is read once, when the object is made; reads answer from memory,
// writes change memory and reach the file at UpdateFile (or, when changes are pending, at
// destruction). One object is used by one thread at a time.
//
// Format: "[Section]" lines open a section; "Key=Value" lines inside it hold the entries;
// lines beginning with ";" or "#", blank lines and anything else are kept as they are and
// otherwise ignored. Section and key names compare without regard to ASCII case; names and
// values are trimmed of blanks; the first of several equal keys counts. Saving keeps every
// line that was not written to, the file's line ending and a leading UTF-8 byte-order mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/StringList.h"

namespace rtl {

class TBigIniFile {
 public:
  explicit TBigIniFile(const std::string& path);
  ~TBigIniFile();  // writes pending changes; a failure there is dropped (use UpdateFile)
  TBigIniFile(const TBigIniFile&) = delete;
  TBigIniFile& operator=(const TBigIniFile&) = delete;

  const std::string& FileName() const { return FPath; }

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const;
  // Decimal, or hexadecimal after "0x" (any case) or "$"; def for a missing entry or one
  // that is no number.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  // The entry read as an integer: non-zero is true; missing or no number gives def.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  void ReadSection(const std::string& section, TStringList& idents) const;
  void ReadSections(TStringList& sections) const;

  // A line break inside a value would end the entry, so it is written as a space.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);  // 1 / 0
  void DeleteKey(const std::string& section, const std::string& ident);
  void EraseSection(const std::string& section);

  // Writes the content to the file by atomic replace (a file that could not be read at
  // load is first kept aside); raises rtl::Exception on failure.
  void UpdateFile();

 private:
  struct TSection {
    std::string Name;  // "" with HasHeader false: the lines before any section
    bool HasHeader = true;
    std::vector<std::string> Lines;  // the raw lines after the header
  };

  void Load();
  TSection* FindSection(const std::string& name);
  const TSection* FindSection(const std::string& name) const;
  // The index of ident's line in section, or -1.
  static int FindEntry(const TSection& section, const std::string& ident);

  std::string FPath;
  std::vector<TSection> FSections;
  std::string FLineEnd = "\n";
  bool FBom = false;
  bool FLoadFailed = false;  // the file existed but could not be read
  bool FModified = false;
};

}  // namespace rtl
