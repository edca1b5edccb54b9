// The registry file format and its locked, atomic update.
#include "rtl/RegistryStore.h"

#include <cstdio>
#include <functional>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

#include "rtl/Exception.h"
#include "rtl/FileIO.h"
#include "rtl/Format.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"

namespace rtl {

namespace {

// Turns registry text into keys and values and back, and changes the file so that lines it cannot
// use survive. TRegistryFile reads the text, TRegistryData::Parse builds the data, a change is
// applied, and Serialize produces the text for WriteFileAtomic. Comments and skipped lines wait
// for the next record and are written before it, or go to the file's header or end. FKeys holds
// the content in file order, while FKeyIndex and FValueIndex hold positions in it under lower-case
// names, so code that adds or removes entries must keep the three in step.
constexpr char kKeyDelim = '\\';
constexpr char kEscape = '%';
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

// Characters escaped besides control bytes, DEL and "%".
constexpr std::string_view kPathSpecials = "]";
// Unescaped, these would make a name look like a key line or a comment, or end it at the wrong
// "=".
constexpr std::string_view kNameSpecials = "=[;#";
// A value needs none: the line is split at its first "=", so name "x=y" with data "a=b" is stored
// as "x%3Dy=a=b".
constexpr std::string_view kDataSpecials = "";

std::string Escape(std::string_view text, std::string_view specials) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The escape character must itself be escaped, or a value such as "50%25" would come back as
    // "50%".
    if (byte < 0x20 || byte == 0x7F || c == kEscape || specials.find(c) != std::string_view::npos) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", byte);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes Escape; answers nothing for a broken escape or a raw control byte.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && text[i] != '\t') return std::nullopt;
    if (text[i] != kEscape) {
      out += text[i];
      continue;
    }
    // -1 also stands for a missing digit, so text ending in "%4" is refused rather than read past
    // its end.
    int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * kHexBase + low);
    i += 2;
  }
  return out;
}

bool IsComment(std::string_view line) {
  return line.empty() || line.front() == ';' || line.front() == '#';
}

}  // namespace

// A path gets one leading delimiter and no empty parts: "Soft\\App\" becomes "\Soft\App", and an
// empty path becomes the root "\". Letter case stays; the lookups fold it.
std::string NormalizeKeyPath(std::string_view path) {
  std::string result;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kKeyDelim, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      result += kKeyDelim;
      result.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return result.empty() ? std::string(1, kKeyDelim) : result;
}

// ---- TRegistryData ----

TRegistryData TRegistryData::Parse(std::string_view text) {
  TRegistryData data;
  data.FParsed = true;
  data.FByteOrderMark = text.substr(0, kUtf8BomSize) == kUtf8Bom;  // kept for the write
  if (data.FByteOrderMark) text.remove_prefix(3);
  TKey* key = nullptr;            // the key that the last good "[...]" line opened
  bool keySkipped = false;        // the last "[...]" line was skipped: so are its values
  bool seenKey = false;           // a good "[...]" line came: the header lines are done
  std::vector<std::string> kept;  // lines waiting for the record they come before
  std::string_view raw;           // the current line with its carriage return
  auto skip = [&](int number, const char* why) {
    data.FProblems.push_back(Format("line %d: %s", number, why));
    kept.emplace_back(raw);
  };
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Lines kept as they are keep their carriage return, so that writing them back changes nothing.
    raw = text.substr(start, end - start);
    std::string_view line = raw;
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsComment(line)) {
      kept.emplace_back(raw);
      continue;
    }
    if (line.front() == '[') {
      std::optional<std::string> path;
      if (line.size() >= 2 && line.back() == ']') path = Unescape(line.substr(1, line.size() - 2));
      keySkipped = !path;
      if (!path) {
        skip(number, line.back() == ']' ? "a key path with a broken escape or a control byte"
                                        : "a key line without its closing \"]\"");
        continue;
      }
      key = data.FindKey(NormalizeKeyPath(*path));
      if (!key) {
        key = &data.AddKey(NormalizeKeyPath(*path));
        key->FromFile = true;
      }
      if (!seenKey) data.FHeader.swap(kept);
      seenKey = true;
      key->Leading.insert(key->Leading.end(), kept.begin(), kept.end());
      kept.clear();
      continue;
    }
    const size_t eq = line.find('=');
    if (keySkipped) {
      skip(number, "a line of a key line that was skipped");
      continue;
    }
    if (!key) {
      skip(number, "a value before the first key line");
      continue;
    }
    if (eq == std::string_view::npos) {
      skip(number, "neither a key line nor a name=value line");
      continue;
    }
    auto name = Unescape(line.substr(0, eq));
    auto value = Unescape(line.substr(eq + 1));
    if (!name || !value) {
      skip(number, "a name or value with a broken escape or a control byte");
      continue;
    }
    data.Set(key->Path, *name, *value);
    TValue& stored = key->Values[data.FValueIndex[key - data.FKeys.data()].at(LowerCase(*name))];
    stored.Leading.insert(stored.Leading.end(), kept.begin(), kept.end());
    kept.clear();
  }
  if (seenKey)
    data.FTrailing.swap(kept);
  else
    data.FHeader.swap(kept);
  return data;
}

namespace {

void AppendLines(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out += line + "\n";
}

}  // namespace

std::string TRegistryData::Serialize(const std::string& title) const {
  std::string out = FByteOrderMark ? kUtf8Bom : "";
  if (FParsed)
    AppendLines(out, FHeader);
  else
    out = "; Kinovex registry store: " + title + "\n";
  for (const TKey& key : FKeys) {
    // A key from the file brings its own blank lines in Leading; a new one gets a single blank
    // line as separation.
    if (key.FromFile)
      AppendLines(out, key.Leading);
    else
      out += "\n";
    out += "[" + Escape(key.Path, kPathSpecials) + "]\n";
    for (const TValue& value : key.Values) {
      AppendLines(out, value.Leading);
      out += Escape(value.Name, kNameSpecials) + "=" + Escape(value.Data, kDataSpecials) + "\n";
    }
  }
  AppendLines(out, FTrailing);
  return out;
}

TRegistryData::TKey* TRegistryData::FindKey(const std::string& keyPath) {
  const auto found = FKeyIndex.find(LowerCase(keyPath));
  return found == FKeyIndex.end() ? nullptr : &FKeys[found->second];
}

const TRegistryData::TKey* TRegistryData::FindKey(const std::string& keyPath) const {
  return const_cast<TRegistryData*>(this)->FindKey(keyPath);
}

// The position is taken before FKeys grows. The caller must have checked that the key is absent,
// and pointers from earlier FindKey calls may be invalid afterwards.
TRegistryData::TKey& TRegistryData::AddKey(const std::string& keyPath) {
  FKeyIndex.emplace(LowerCase(keyPath), FKeys.size());
  FValueIndex.emplace_back();
  return FKeys.emplace_back(TKey{keyPath, {}, {}, false});
}

void TRegistryData::RebuildIndexes() {
  FKeyIndex.clear();
  FValueIndex.assign(FKeys.size(), {});
  for (size_t k = 0; k < FKeys.size(); ++k) {
    FKeyIndex.emplace(LowerCase(FKeys[k].Path), k);
    for (size_t v = 0; v < FKeys[k].Values.size(); ++v)
      FValueIndex[k].emplace(LowerCase(FKeys[k].Values[v].Name), v);
  }
}

// The answer points into the data and is good only until the data changes or goes away.
const std::string* TRegistryData::Find(const std::string& keyPath, const std::string& name) const {
  const TKey* key = FindKey(NormalizeKeyPath(keyPath));
  if (!key) return nullptr;
  const auto& index = FValueIndex[key - FKeys.data()];
  const auto found = index.find(LowerCase(name));
  return found == index.end() ? nullptr : &key->Values[found->second].Data;
}

bool TRegistryData::KeyExists(const std::string& keyPath) const {
  std::string path = NormalizeKeyPath(keyPath);
  if (path.size() == 1) return true;  // the root always exists
  for (const TKey& key : FKeys)       // a key exists when it or a sub-key is stored
    if (SameText(key.Path, path) ||
        (key.Path.size() > path.size() && key.Path[path.size()] == kKeyDelim &&
         SameText(std::string_view(key.Path).substr(0, path.size()), path)))
      return true;
  return false;
}

std::vector<std::string> TRegistryData::ValueNames(const std::string& keyPath) const {
  std::vector<std::string> names;
  if (const TKey* key = FindKey(NormalizeKeyPath(keyPath)))
    for (const TValue& value : key->Values) names.push_back(value.Name);
  return names;
}

void TRegistryData::Set(const std::string& keyPath, const std::string& name,
                        const std::string& data) {
  std::string path = NormalizeKeyPath(keyPath);
  TKey* key = FindKey(path);
  if (!key) key = &AddKey(path);
  auto& index = FValueIndex[key - FKeys.data()];
  // One emplace both finds and adds: a new name is given the position it is about to take, and an
  // existing one keeps its spelling, so setting "SIZE" over "Size" changes only the data.
  const auto [found, added] = index.emplace(LowerCase(name), key->Values.size());
  if (added)
    key->Values.push_back({name, data, {}});
  else
    key->Values[found->second].Data = data;
}

// Answers false when there was nothing to remove. The key stays even without values.
bool TRegistryData::Delete(const std::string& keyPath, const std::string& name) {
  TKey* key = FindKey(NormalizeKeyPath(keyPath));
  if (!key) return false;
  auto& index = FValueIndex[key - FKeys.data()];
  const auto found = index.find(LowerCase(name));
  if (found == index.end()) return false;
  key->Values.erase(key->Values.begin() + static_cast<ptrdiff_t>(found->second));
  RebuildIndexes();
  return true;
}

bool TRegistryData::EraseKey(const std::string& keyPath) {
  std::string path = NormalizeKeyPath(keyPath);
  // The trailing delimiter keeps "\Apple" when "\App" is erased; the root is already one
  // delimiter, a prefix of all keys, so erasing it removes every key.
  std::string prefix = path.size() == 1 ? path : path + kKeyDelim;
  size_t before = FKeys.size();
  std::erase_if(FKeys, [&](const TKey& key) {
    return SameText(key.Path, path) ||
           (key.Path.size() > prefix.size() &&
            SameText(std::string_view(key.Path).substr(0, prefix.size()), prefix));
  });
  if (FKeys.size() == before) return false;
  RebuildIndexes();
  return true;
}

namespace {

TLock gProblemLock;
std::function<void(const std::string&)> gProblemHandler KVX_GUARDED_BY(gProblemLock);
// What was reported, with a hash of the file's text: a changed file is reported again.
std::unordered_set<std::string> gProblemsReported KVX_GUARDED_BY(gProblemLock);

// Hands each text to the handler (or standard error) once per version of the file.
void Report(const std::string& version, const std::vector<std::string>& texts) {
  TLockGuard guard(gProblemLock);
  for (const std::string& text : texts) {
    if (!gProblemsReported.insert(version + " " + text).second) continue;
    if (gProblemHandler)
      gProblemHandler(text);
    else
      std::fprintf(stderr, "%s\n", EscapeControlCharacters(text).c_str());
  }
}

void ReportProblems(const std::string& path, const std::string& fileText,
                    const std::vector<std::string>& problems) {
  std::vector<std::string> texts;
  for (const std::string& problem : problems) texts.push_back(path + ": " + problem + " (skipped)");
  Report(std::to_string(std::hash<std::string>{}(fileText)), texts);
}

// What the user is told about a store that cannot be read: its values are not used, and the
// file stays as it is, since it may hold settings that are only out of reach.
std::string UnreadableText(const std::string& path, const std::string& reason) {
  return path + ": cannot be read (" + reason +
         "); its settings are not used and it is left as it is: make it a readable file of at "
         "most 16 MiB, or move it away";
}

// Tells one file in the store's place from the next one put there: a new fault is reported again.
std::string NodeVersion(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "none";
  return Format("%llu:%llu:%lld:%lld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec));
}

// Removes the temporary copies that writers killed before their rename left beside the file.
// Called under the store's lock, so no living writer owns one of them.
void RemoveStaleCopies(const std::string& path) {
  const std::string prefix = ExtractFileName(path) + kAtomicTempInfix;
  const std::string folder = ExtractFilePath(path);
  for (const TDirEntry& entry : ListDirectory(folder))
    if (entry.Name.rfind(prefix, 0) == 0) ::unlink((folder + entry.Name).c_str());
}

}  // namespace

void SetRegistryProblemHandler(std::function<void(const std::string&)> handler) {
  TLockGuard guard(gProblemLock);
  gProblemHandler = std::move(handler);
  gProblemsReported.clear();
}

// ---- TRegistryFile ----

TRegistryFile::TRegistryFile(std::string path, std::string title)
    : FPath(std::move(path)), FTitle(std::move(title)) {}

TRegistryData TRegistryFile::Load() const {
  std::string text, error;
  if (FPath.empty()) return TRegistryData();
  const TReadStatus status = ReadFileText(FPath, text, error, kMaxFileSize);
  if (status == rsFailed) Report(NodeVersion(FPath), {UnreadableText(FPath, error)});
  if (status != rsOk) return TRegistryData();
  TRegistryData data = TRegistryData::Parse(text);
  if (!data.Problems().empty()) ReportProblems(FPath, text, data.Problems());
  return data;
}

void TRegistryFile::Update(const std::function<void(TRegistryData&)>& change) const {
  if (FPath.empty()) throw Exception("No registry file for this root key");
  ForceDirectories(ExtractFilePath(FPath));
  TFileLock lock(FPath + ".lock");
  std::string text, error;
  TReadStatus status = ReadFileText(FPath, text, error, kMaxFileSize);
  // A file that cannot be read may still hold the user's settings: it is never replaced.
  if (status == rsFailed) throw Exception(UnreadableText(FPath, error));
  RemoveStaleCopies(FPath);
  std::optional<TRegistryData> data;
  if (status == rsOk) data = TRegistryData::Parse(text);
  if (!data) data.emplace();
  change(*data);
  std::string result = data->Serialize(FTitle);
  std::string before = status == rsOk ? text : TRegistryData().Serialize(FTitle);
  if (result == before) return;  // nothing changed: leave the file (or its absence) alone
  WriteFileAtomic(FPath, result);
}

}  // namespace rtl
