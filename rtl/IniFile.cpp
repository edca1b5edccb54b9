// TBigIniFile: loading, entry lookup by line, editing and saving.
#include "rtl/IniFile.h"

#include "rtl/FileIO.h"
#include "rtl/SysUtils.h"

namespace rtl {

namespace {

// Holds an INI file as a list of sections with their raw lines and parses a line only when an
// entry is looked up, so comments, unknown lines and their order survive a save. Lookups go
// through FindSection and then FindEntry, both of which take the first match. Edits change only
// the lines in memory and set FModified; UpdateFile, called directly or by the destructor,
// rebuilds the text and replaces the file.
constexpr size_t kMaxIniSize = 16 * 1024 * 1024;

// Spaces around the brackets and the name are dropped: " [ Main ] " gives "Main". "[]" is a header
// with an empty name.
bool IsSectionHeader(const std::string& line, std::string& name) {
  std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  name = Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2));
  return true;
}

bool IsComment(const std::string& line) {
  std::string trimmed = Trim(line);
  return trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#';
}

// Splits an entry line into its trimmed key and value; false for other lines.
bool SplitEntry(const std::string& line, std::string& key, std::string& value) {
  // Comments are ruled out first, because ";a=1" would otherwise pass as an entry. Only the first
  // equals sign splits, so "a=b=c" gives key "a" and value "b=c".
  if (IsComment(line)) return false;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(std::string_view(line).substr(0, eq));
  value = Trim(std::string_view(line).substr(eq + 1));
  return true;
}

// A line break inside a value would split the entry in two at the next load, so each break
// character becomes a space.
std::string OneLine(const std::string& value) {
  std::string result = value;
  for (char& c : result)
    if (c == '\r' || c == '\n') c = ' ';
  return result;
}

}  // namespace

TBigIniFile::TBigIniFile(const std::string& path) : FPath(path) { Load(); }

TBigIniFile::~TBigIniFile() {
  if (!FModified) return;
  try {
    UpdateFile();
  } catch (...) {
    // Nothing can report from a destructor; callers that must know call UpdateFile.
  }
}

void TBigIniFile::Load() {
  std::string text, error;
  TReadStatus status = ReadFileText(FPath, text, error, kMaxIniSize);
  FLoadFailed = status == rsFailed;
  FSections.push_back({"", false, {}});
  if (status != rsOk) return;
  if (text.compare(0, kUtf8BomSize, kUtf8Bom) == 0) {
    FBom = true;
    text.erase(0, kUtf8BomSize);
  }
  size_t firstBreak = text.find('\n');
  if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
    FLineEnd = "\r\n";
  TStringList lines;
  lines.SetText(text);
  for (const std::string& line : lines.Items()) {
    std::string name;
    if (IsSectionHeader(line, name))
      FSections.push_back({name, true, {}});
    else
      FSections.back().Lines.push_back(line);
  }
}

// The pointer refers into FSections, so adding or erasing a section can invalidate it. The section
// without a header is never found, not even by an empty name.
TBigIniFile::TSection* TBigIniFile::FindSection(const std::string& name) {
  for (TSection& section : FSections)
    if (section.HasHeader && SameText(section.Name, name)) return &section;
  return nullptr;
}

const TBigIniFile::TSection* TBigIniFile::FindSection(const std::string& name) const {
  // The cast does no harm, as the other overload changes nothing.
  return const_cast<TBigIniFile*>(this)->FindSection(name);
}

int TBigIniFile::FindEntry(const TSection& section, const std::string& ident) {
  std::string key, value;
  for (size_t i = 0; i < section.Lines.size(); ++i)
    if (SplitEntry(section.Lines[i], key, value) && SameText(key, ident))
      return static_cast<int>(i);
  return -1;
}

std::string TBigIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  const TSection* found = FindSection(section);
  int line = found ? FindEntry(*found, ident) : -1;
  // The default applies only when the entry is absent; "a=" gives an empty string.
  if (line < 0) return def;
  std::string key, value;
  SplitEntry(found->Lines[static_cast<size_t>(line)], key, value);
  return value;
}

int32_t TBigIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                 int32_t def) const {
  return StrToIntDef(ReadString(section, ident, ""), def);
}

bool TBigIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  // Any number other than 0 reads as true, not just the 1 that WriteBool stores.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TBigIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

bool TBigIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  const TSection* found = FindSection(section);
  return found && FindEntry(*found, ident) >= 0;
}

void TBigIniFile::ReadSection(const std::string& section, TStringList& idents) const {
  idents.Clear();
  const TSection* found = FindSection(section);
  if (!found) return;
  std::string key, value;
  for (const std::string& line : found->Lines)
    if (SplitEntry(line, key, value) && idents.IndexOf(key) < 0) idents.Add(key);
}

void TBigIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (const TSection& section : FSections)
    if (section.HasHeader && sections.IndexOf(section.Name) < 0) sections.Add(section.Name);
}

void TBigIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  TSection* found = FindSection(section);
  // A missing section is added at the end of the file.
  if (!found) found = &FSections.emplace_back(TSection{Trim(section), true, {}});
  // The line is built anew, so replacing "a = 1" by 2 leaves "a=2" without the old spacing.
  std::string line = Trim(ident) + "=" + OneLine(value);
  int at = FindEntry(*found, ident);
  if (at >= 0) {
    found->Lines[static_cast<size_t>(at)] = line;
  } else {
    // After the section's last entry, ahead of the blank lines that separate it from the next.
    size_t insertAt = found->Lines.size();
    while (insertAt > 0 && Trim(found->Lines[insertAt - 1]).empty()) --insertAt;
    // With the lines "a=1", "", "" insertAt goes from 3 down to 1, and the new entry lands
    // directly below "a=1".
    found->Lines.insert(found->Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
  }
  FModified = true;
}

void TBigIniFile::WriteInteger(const std::string& section, const std::string& ident,
                               int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

void TBigIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

// Removes the first match only; a later line with the same key then becomes the one that reads
// find.
void TBigIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  TSection* found = FindSection(section);
  int at = found ? FindEntry(*found, ident) : -1;
  if (at < 0) return;
  found->Lines.erase(found->Lines.begin() + at);
  FModified = true;
}

void TBigIniFile::EraseSection(const std::string& section) {
  size_t before = FSections.size();
  std::erase_if(FSections,
                [&](const TSection& s) { return s.HasHeader && SameText(s.Name, section); });
  if (FSections.size() != before) FModified = true;
}

void TBigIniFile::UpdateFile() {
  std::string text = FBom ? kUtf8Bom : "";
  for (const TSection& section : FSections) {
    if (section.HasHeader) text += "[" + section.Name + "]" + FLineEnd;
    for (const std::string& line : section.Lines) text += line + FLineEnd;
  }
  ForceDirectories(ExtractFilePath(FPath));
  // Must come before the write, which would otherwise replace the file that could not be read.
  if (FLoadFailed && FileExists(FPath)) KeepFileAside(FPath);
  WriteFileAtomic(FPath, text);
  // The flags are cleared only after the write has succeeded. If a step above throws, the changes
  // stay pending and a later call or the destructor tries again.
  FLoadFailed = false;
  FModified = false;
}

}  // namespace rtl
