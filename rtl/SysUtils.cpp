// File-name, file-system, module, environment and text helpers.
#include "rtl/SysUtils.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "rtl/ElfFile.h"

namespace rtl {

namespace {

constexpr char kVersionNoteSection[] = ".note.kinovex.version";
constexpr char kVersionNoteName[] = "Kinovex";
constexpr uint32_t kVersionNoteType = 1;
constexpr wchar_t kReplacementChar = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kSurrogateFirst = 0xD800;
constexpr uint32_t kSurrogateLast = 0xDFFF;
// A file name's byte b outside valid UTF-8 (0x80 to 0xFF) is carried as U+DC00 + b.
constexpr uint32_t kCarriedByteFirst = 0xDC00;
constexpr int kDecimalBase = 10;

// The index just past the last "/", or 0 without one. A path ending in "/" gives its full length,
// so ExtractFileName answers "" and ExtractFilePath the whole path; both cut here, so the two
// parts joined give the path back.
size_t NameStart(const std::string& path) {
  size_t slash = path.rfind(PathDelim);
  return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the extension's dot in the name part, or npos.
size_t ExtensionDot(const std::string& path) {
  size_t dot = path.rfind('.');
  // A dot left of the name belongs to a folder: in "/a.b/c" the dot is at 2 and the name starts at
  // 5, so there is no extension. A leading dot does count: all of ".cfg" is extension.
  if (dot == std::string::npos || dot < NameStart(path)) return std::string::npos;
  return dot;
}

// Works on ASCII letters alone, whatever the locale; bytes from 0x80 up pass unchanged, so UTF-8
// sequences stay intact.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Follows symbolic links. An empty path fails without a system call and leaves errno as it was, so
// callers that report errno must test for the empty path themselves.
bool StatPath(const std::string& path, struct stat& st) {
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsDirectoryEntry(const std::string& dir, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  // Some file systems do not fill in d_type, and a link's own type says nothing of its target;
  // both cases need the stat below. A dangling link fails it and counts as no folder.
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
  struct stat st {};
  return StatPath(IncludeTrailingPathDelimiter(dir) + entry->d_name, st) && S_ISDIR(st.st_mode);
}

// Decodes one UTF-8 sequence at s[at]; advances at; answers U+FFFD for an invalid one.
wchar_t DecodeUtf8(std::string_view s, size_t& at) {
  // Needs at < s.size(). The lead byte is consumed whatever follows, so a caller's loop moves on
  // even over invalid input.
  auto lead = static_cast<unsigned char>(s[at++]);
  if (lead < 0x80) return static_cast<wchar_t>(lead);
  // The number of continuation bytes; a stray continuation byte (0x80 to 0xBF) gives -1. Leads
  // above 0xF4 could only start code points beyond U+10FFFF.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead > 0xF4) return kReplacementChar;
  // The shifted mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes. For
  // E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
  uint32_t cp = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    // The byte that breaks the sequence is not consumed, so it is decoded afresh next time: E2
    // followed by "A" gives U+FFFD and then "A".
    if (at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80)
      return kReplacementChar;
    cp = (cp << 6) | (static_cast<unsigned char>(s[at++]) & 0x3F);
  }
  // The smallest code point that needs each length, indexed by extra. It rejects overlong forms:
  // C0 80 decodes to 0, which is below 0x80.
  static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast))
    return kReplacementChar;
  return static_cast<wchar_t>(cp);
}

void EncodeUtf8(uint32_t cp, std::string& out) {
  // Surrogates and values beyond Unicode are replaced before encoding, so the bytes appended are
  // always valid UTF-8. FileNameToBytes relies on this for the surrogates it does not turn back
  // into bytes.
  if (cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast)) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// ---- file names ----

std::string ExtractFileName(const std::string& path) { return path.substr(NameStart(path)); }

std::string ExtractFilePath(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string ExtractFileExt(const std::string& path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  // ext brings its own dot; an empty ext strips the old extension, and a path without one just has
  // ext appended.
  size_t dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path is not left alone: it becomes "/".
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && result.back() == PathDelim) result.pop_back();
  return result;
}

std::string GetCurrentDir() {
  std::string buf(PATH_MAX, '\0');
  if (!getcwd(buf.data(), buf.size())) return std::string();
  // getcwd ends its text with a NUL inside the larger buffer; cut there, or the result would carry
  // the padding along.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string ExpandFileName(const std::string& path) {
  if (path.empty()) return path;
  std::string full =
      path.front() == PathDelim ? path : IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes full.size(), where the last round sees an empty part after a trailing "/";
  // start then becomes end + 1 and passes the bound.
  while (start <= full.size()) {
    size_t end = full.find(PathDelim, start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      // ".." at the root is dropped, so "/../a" becomes "/a". Links are not looked up:
      // "/link/../x" becomes "/x" wherever link points.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += PathDelim + part;
  // A trailing "/" survives, so "/a/../b/" gives "/b/"; when no part is left, as for "/a/..", the
  // result is the root.
  if (result.empty() || (full.back() == PathDelim && full.size() > 1)) result += PathDelim;
  return result;
}

// ---- files and folders ----

bool FileExists(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

std::string NotRegularFileReason(const std::string& path) {
  struct stat st {};
  // The test for an empty path is needed besides ENOENT, because StatPath then sets no errno.
  if (!StatPath(path, st))
    return errno == ENOENT || path.empty()
               ? "does not exist"
               : std::string("cannot be looked at: ") + std::strerror(errno);
  if (S_ISREG(st.st_mode)) return std::string();
  const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device";
  return std::string("is ") + kind + ", not a regular file";
}

std::string FolderProblem(const std::string& dir) {
  struct stat st {};
  if (!StatPath(dir, st))
    return errno == ENOENT || dir.empty() ? "does not exist"
                                          : std::string("cannot be read: ") + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  // stat succeeds on a folder that may not be listed; only opening it shows whether it can be
  // read.
  DIR* handle = opendir(dir.c_str());
  if (!handle) return std::string("cannot be read: ") + std::strerror(errno);
  closedir(handle);
  return std::string();
}

std::optional<TDateTime> FileAge(const std::string& path) {
  struct stat st {};
  if (!StatPath(path, st)) return std::nullopt;
  using namespace std::chrono;
  // system_clock counts from the Unix epoch like st_mtim, so the sum needs only a change of unit.
  auto sinceEpoch = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
  return TDateTime(duration_cast<system_clock::duration>(sinceEpoch));
}

std::vector<TDirEntry> ListDirectory(const std::string& dir) {
  std::vector<TDirEntry> entries;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return entries;
  while (const dirent* entry = readdir(handle))
    entries.push_back({entry->d_name, IsDirectoryEntry(dir, entry)});
  closedir(handle);
  return entries;
}

// ---- modules ----

std::string ExecutablePath() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return std::string();
  // readlink writes no terminating NUL; its return value is the only length there is.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// dladdr1 finds the loaded module whose mapping holds the address and hands out its link map,
// whose name is used here. A null address, or one in no loaded module, gives "".
std::string ModulePathOf(const void* addressInModule) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!addressInModule ||
      dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return std::string();
  // The main program's link map carries an empty name.
  if (!map || !map->l_name || !*map->l_name) return ExecutablePath();
  // The loader may hold a relative name; it is resolved against the folder that is current at this
  // call.
  return ExpandFileName(map->l_name);
}

// Takes the first note that matches in name, type and size; version is written only when the
// answer is true.
bool ReadVersionNote(const std::string& path, std::array<uint16_t, 4>& version) {
  auto file = TElfFile::Open(path);
  if (!file) return false;
  for (const TElfNote& note : file->Notes()) {
    if (note.Name != kVersionNoteName || note.Type != kVersionNoteType ||
        note.Desc.size() < sizeof(version))
      continue;
    // A note without a section name is accepted on its name and type alone; a named section must
    // be the expected one.
    if (!note.SectionName.empty() && note.SectionName != kVersionNoteSection) continue;
    // Copies the first 8 bytes in the machine's own byte order; memcpy because Desc's bytes need
    // not be aligned for uint16_t. A longer Desc is allowed and its rest ignored.
    std::memcpy(version.data(), note.Desc.data(), sizeof(version));
    return true;
  }
  return false;
}

// ---- environment ----

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Copied into a string at once, since a later setenv may invalidate getenv's pointer.
  return value ? value : std::string();
}

void SetEnv(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

// ---- texts ----

std::string UpperCase(std::string_view s) {
  std::string result(s);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

std::string LowerCase(std::string_view s) {
  std::string result(s);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

bool SameText(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string Trim(std::string_view s) {
  // The loops below compare as unsigned char: with a signed char, UTF-8 bytes from 0x80 up would
  // be negative, count as blanks and be cut off. When all is blank, start meets end and the result
  // is "".
  size_t start = 0, end = s.size();
  while (start < end && static_cast<unsigned char>(s[start]) <= ' ') ++start;
  while (end > start && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
  return std::string(s.substr(start, end - start));
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string EscapeControlCharacters(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass the test below and stay as they are. An
    // escape byte 0x1B comes out as "\x1B", from its high digit 1 and low digit B.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x20 && byte != 0x7F) || c == '\t') {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<int64_t> SecondsToMicroseconds(double seconds) {
  // 2^63 is exact as a double; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  const double microseconds = seconds * 1e6;
  // Written as a negated range test because every comparison with NaN is false, so NaN ends here
  // too. The cast below would be undefined for a value out of range.
  if (!(microseconds > -kLimit && microseconds < kLimit)) return std::nullopt;
  return static_cast<int64_t>(microseconds);
}

std::optional<int64_t> TryStrToInt64(std::string_view s) {
  size_t at = 0;
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  bool negative = false;
  if (at < s.size() && (s[at] == '-' || s[at] == '+')) negative = s[at++] == '-';
  int base = kDecimalBase;
  if (at < s.size() && s[at] == '$') {
    base = kHexBase;
    // At least one character must follow "0x". A bare "0x" is read as decimal and fails at the
    // "x".
    ++at;
  } else if (s.size() - at > 2 && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X')) {
    base = kHexBase;
    at += 2;
  }
  // Nothing is left to read: the text was empty, all blanks, a lone sign or a lone "$".
  if (at >= s.size()) return std::nullopt;
  uint64_t value = 0;
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX) + 1;
  for (; at < s.size(); ++at) {
    char c = AsciiLower(s[at]);
    // Any other character becomes 16, which no base accepts, so a trailing blank or a "." makes
    // the whole text invalid.
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : kHexBase;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > kLimit) return std::nullopt;
  }
  // The magnitude 2^63 exists only as a negative number, INT64_MIN.
  if (!negative && value == kLimit) return std::nullopt;
  // Negated while unsigned: for 2^63 this gives INT64_MIN, where negating a signed value would
  // overflow.
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  auto value = TryStrToInt64(s);
  // Hexadecimal is not wrapped to a negative number: "0xFFFFFFFF" is 4294967295, above INT32_MAX,
  // and answers def.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return def;
  return static_cast<int32_t>(*value);
}

std::wstring Utf8ToWide(std::string_view s) {
  std::wstring result;
  // Each round consumes at least one byte and adds one character, so the byte count is always room
  // enough.
  result.reserve(s.size());
  size_t at = 0;
  while (at < s.size()) result += DecodeUtf8(s, at);
  return result;
}

std::string WideToUtf8(std::wstring_view s) {
  std::string result;
  result.reserve(s.size());
  for (wchar_t c : s) EncodeUtf8(static_cast<uint32_t>(c), result);
  return result;
}

std::wstring FileNameToWide(std::string_view bytes) {
  std::wstring result;
  result.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t start = at;
    const wchar_t c = DecodeUtf8(bytes, at);
    // A replacement character that the bytes did not spell is a byte outside a valid sequence.
    if (c == kReplacementChar && bytes.substr(start, at - start) != "\xEF\xBF\xBD") {
      // DecodeUtf8 may have consumed several bytes of a broken sequence; going back to the second
      // carries them one by one. E2 82 "A" becomes U+DCE2, U+DC82, "A", which FileNameToBytes
      // turns back into the same three bytes.
      at = start + 1;
      result += static_cast<wchar_t>(kCarriedByteFirst + static_cast<unsigned char>(bytes[start]));
    } else {
      result += c;
    }
  }
  return result;
}

// With position 0, rfind tests only the start of the name and does not search the rest. Case
// matters.
bool IsPipeName(std::string_view name) { return name.rfind(kPipeNamePrefix, 0) == 0; }

std::string FileNameToBytes(std::wstring_view name) {
  std::string result;
  result.reserve(name.size());
  for (wchar_t c : name) {
    const auto cp = static_cast<uint32_t>(c);
    // Carried bytes are 0x80 or above, so U+DC00 to U+DC7F are not taken as bytes and go through
    // EncodeUtf8: U+DCE2 gives back E2, U+DC41 becomes U+FFFD.
    if (cp >= kCarriedByteFirst + 0x80 && cp <= kCarriedByteFirst + 0xFF)
      result += static_cast<char>(cp - kCarriedByteFirst);
    else
      EncodeUtf8(cp, result);
  }
  return result;
}

std::string WideToAnsi(std::wstring_view s) {
  std::string result;
  std::mbstate_t state{};
  char buf[MB_LEN_MAX];
  for (wchar_t c : s) {
    size_t n = std::wcrtomb(buf, c, &state);
    if (n == static_cast<size_t>(-1)) {
      // After a failed conversion the state is unspecified; it must be reset before the next
      // character.
      state = std::mbstate_t{};
      result += '?';
    } else {
      result.append(buf, n);
    }
  }
  return result;
}

std::wstring AnsiToWide(std::string_view s) {
  std::wstring result;
  std::mbstate_t state{};
  size_t at = 0;
  while (at < s.size()) {
    wchar_t c = 0;
    size_t n = std::mbrtowc(&c, s.data() + at, s.size() - at, &state);
    // -1 is an invalid sequence, -2 one cut off by the end of the text. Both give one U+FFFD and
    // skip a single byte, so decoding resumes at the next one.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      state = std::mbstate_t{};
      result += kReplacementChar;
      ++at;
      continue;
    }
    result += c;
    // mbrtowc answers 0 for a NUL character, which still takes up one byte; without the 1 the loop
    // would never get past it.
    at += n == 0 ? 1 : n;
  }
  return result;
}

}  // namespace rtl
