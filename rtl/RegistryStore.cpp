// The registry file format and its locked, atomic update.
#include "rtl/RegistryStore.h"

#include <cstdio>

#include "rtl/Exception.h"
#include "rtl/FileIO.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace rtl {

namespace {

constexpr char kKeyDelim = '\\';
constexpr char kEscape = '%';
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr int kHexBase = 16;

// Characters escaped besides control bytes, DEL and "%".
constexpr std::string_view kPathSpecials = "]";
constexpr std::string_view kNameSpecials = "=[;#";
constexpr std::string_view kDataSpecials = "";

std::string Escape(std::string_view text, std::string_view specials) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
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

std::optional<TRegistryData> TRegistryData::Parse(std::string_view text) {
  if (text.substr(0, 3) == kUtf8Bom) text.remove_prefix(3);
  TRegistryData data;
  std::optional<std::string> keyPath;  // the key that the last "[...]" line opened
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsComment(line)) continue;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return std::nullopt;
      auto path = Unescape(line.substr(1, line.size() - 2));
      if (!path) return std::nullopt;
      keyPath = NormalizeKeyPath(*path);
      if (!data.FindKey(*keyPath)) data.FKeys.push_back(TKey{*keyPath, {}});
      continue;
    }
    size_t eq = line.find('=');
    if (!keyPath || eq == std::string_view::npos) return std::nullopt;
    auto name = Unescape(line.substr(0, eq));
    auto value = Unescape(line.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    data.Set(*keyPath, *name, *value);
  }
  return data;
}

std::string TRegistryData::Serialize(const std::string& title) const {
  std::string out = "; Kinovex registry store: " + title + "\n";
  for (const TKey& key : FKeys) {
    out += "\n[" + Escape(key.Path, kPathSpecials) + "]\n";
    for (const TValue& value : key.Values)
      out += Escape(value.Name, kNameSpecials) + "=" + Escape(value.Data, kDataSpecials) + "\n";
  }
  return out;
}

TRegistryData::TKey* TRegistryData::FindKey(const std::string& keyPath) {
  for (TKey& key : FKeys)
    if (SameText(key.Path, keyPath)) return &key;
  return nullptr;
}

const TRegistryData::TKey* TRegistryData::FindKey(const std::string& keyPath) const {
  return const_cast<TRegistryData*>(this)->FindKey(keyPath);
}

const std::string* TRegistryData::Find(const std::string& keyPath, const std::string& name) const {
  const TKey* key = FindKey(NormalizeKeyPath(keyPath));
  if (!key) return nullptr;
  for (const TValue& value : key->Values)
    if (SameText(value.Name, name)) return &value.Data;
  return nullptr;
}

bool TRegistryData::KeyExists(const std::string& keyPath) const {
  std::string path = NormalizeKeyPath(keyPath);
  if (path.size() == 1) return true;  // the root always exists
  for (const TKey& key : FKeys)  // a key exists when it or a sub-key is stored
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
  if (!key) key = &FKeys.emplace_back(TKey{path, {}});
  for (TValue& value : key->Values)
    if (SameText(value.Name, name)) {
      value.Data = data;
      return;
    }
  key->Values.push_back({name, data});
}

bool TRegistryData::Delete(const std::string& keyPath, const std::string& name) {
  TKey* key = FindKey(NormalizeKeyPath(keyPath));
  if (!key) return false;
  for (auto it = key->Values.begin(); it != key->Values.end(); ++it)
    if (SameText(it->Name, name)) {
      key->Values.erase(it);
      return true;
    }
  return false;
}

bool TRegistryData::EraseKey(const std::string& keyPath) {
  std::string path = NormalizeKeyPath(keyPath);
  std::string prefix = path.size() == 1 ? path : path + kKeyDelim;
  size_t before = FKeys.size();
  std::erase_if(FKeys, [&](const TKey& key) {
    return SameText(key.Path, path) ||
           (key.Path.size() > prefix.size() &&
            SameText(std::string_view(key.Path).substr(0, prefix.size()), prefix));
  });
  return FKeys.size() != before;
}

// ---- TRegistryFile ----

TRegistryFile::TRegistryFile(std::string path, std::string title)
    : FPath(std::move(path)), FTitle(std::move(title)) {}

TRegistryData TRegistryFile::Load() const {
  std::string text, error;
  if (FPath.empty() || ReadFileText(FPath, text, error, kMaxFileSize) != TReadStatus::rsOk)
    return TRegistryData();
  return TRegistryData::Parse(text).value_or(TRegistryData());
}

void TRegistryFile::Update(const std::function<void(TRegistryData&)>& change) const {
  if (FPath.empty()) throw Exception("No registry file for this root key");
  ForceDirectories(ExtractFilePath(FPath));
  TFileLock lock(FPath + ".lock");
  std::string text, error;
  TReadStatus status = ReadFileText(FPath, text, error, kMaxFileSize);
  if (status == TReadStatus::rsFailed && !FileExists(FPath))
    throw Exception("Cannot read registry file " + FPath + ": " + error);
  std::optional<TRegistryData> data;
  if (status == TReadStatus::rsOk) data = TRegistryData::Parse(text);
  // A file that is unreadable or does not parse is kept aside, never overwritten.
  if (status != TReadStatus::rsMissing && !data) {
    KeepFileAside(FPath);
    data.emplace();
    text.clear();
  } else if (!data) {
    data.emplace();
  }
  change(*data);
  std::string result = data->Serialize(FTitle);
  std::string before = status == TReadStatus::rsOk ? text : TRegistryData().Serialize(FTitle);
  if (result == before) return;  // nothing changed: leave the file (or its absence) alone
  WriteFileAtomic(FPath, result);
}

}  // namespace rtl
