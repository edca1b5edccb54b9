// File-name, file-system, module, environment and text helpers of the run-time layer.
// Stateless; callable from any thread (SetEnv changes the process environment, which the C
// library does not synchronise with concurrent getenv: call it before other threads read it).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Format.h"

namespace rtl {

constexpr char PathDelim = '/';
// The base of hexadecimal digits, for the parsers and escapes that read or write them.
constexpr int kHexBase = 16;
// The UTF-8 byte-order mark that text files (INI files, the registry store) may start with.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
inline constexpr size_t kUtf8BomSize = 3;

// File names ("/" is the only delimiter; ":" is an ordinary character).
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // with the trailing "/"; "" without one
std::string ExtractFileExt(const std::string& path);   // ".ext" of the name part, or ""
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);  // "/" stays "/"
// Absolute form relative to the current folder, with "." and ".." resolved textually.
std::string ExpandFileName(const std::string& path);
std::string GetCurrentDir();

bool FileExists(const std::string& path);  // exists and is not a folder
bool DirectoryExists(const std::string& path);
// Why path is no regular file to open or load (links followed), as a phrase after "it": ""
// for a regular file, else "does not exist", "is a directory, not a regular file" (a FIFO, a
// socket, a device likewise) or "cannot be looked at: <the system's reason>". Opening a FIFO
// or a device would block.
std::string NotRegularFileReason(const std::string& path);
// Why a folder cannot be listed: "" for a readable folder, else "does not exist", "is not a
// folder" or "cannot be read: <the system's reason>".
std::string FolderProblem(const std::string& dir);

// The running executable (/proc/self/exe) and the file of the module holding an address.
std::string ExecutablePath();
std::string ModulePathOf(const void* addressInModule);

// The version note of an ELF file: section ".note.kinovex.version", note name "Kinovex",
// type 1, four uint16 numbers. False for a file without the note or that is no ELF file.
bool ReadVersionNote(const std::string& path, std::array<uint16_t, 4>& version);

// The file's modification time, or nothing when it cannot be read.
std::optional<TDateTime> FileAge(const std::string& path);

struct TDirEntry {
  std::string Name;
  bool IsDirectory = false;  // S_ISDIR of the entry (symbolic links followed)
};
// The folder's entries including "." and "..", in readdir order; empty when unreadable.
std::vector<TDirEntry> ListDirectory(const std::string& dir);

// Environment: GetEnv answers "" for an unset variable.
std::string GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);

// Texts (ASCII case rules, as the class library's non-Ansi variants).
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);
// The text with every control character but the tab (below 0x20, and 0x7F) written as an
// escape: "\n", "\r", else "\xHH". Log lines go through it, so that a file name holding a line feed
// cannot forge a line and one holding a terminal sequence cannot drive the console.
std::string EscapeControlCharacters(
    std::string_view s);  // drops control characters and spaces at both ends
std::string IntToStr(int64_t value);
// Decimal, or hexadecimal after "0x"/"0X"/"$", with an optional sign and leading blanks; any
// other text, or a value outside the 32-bit range, answers def.
int32_t StrToIntDef(std::string_view s, int32_t def);
std::optional<int64_t> TryStrToInt64(std::string_view s);
// Seconds from outside (a command line, a setting, a caller) as whole microseconds, rounded
// toward zero; nothing for NaN, an infinity or a span whose microseconds do not fit in 64 bits.
std::optional<int64_t> SecondsToMicroseconds(double seconds);

// UTF-8 and wide text (invalid UTF-8 becomes U+FFFD).
std::wstring Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::wstring_view s);
// File names: any byte string names a file here, UTF-8 or not. FileNameToWide decodes UTF-8 and
// carries each byte outside a valid sequence as the lone surrogate U+DC00 + byte (U+DC80 to
// U+DCFF, which no valid UTF-8 decodes to); FileNameToBytes gives the bytes back exactly, other
// lone surrogates as U+FFFD. Messages take WideToUtf8, which shows a carried byte as U+FFFD.
std::wstring FileNameToWide(std::string_view bytes);
// A pipe named on purpose, which plays without a file of that name: "pipe:" (standard input),
// "pipe:N" (descriptor N) or "pipe:PATH" (a FIFO).
inline constexpr const char* kPipeNamePrefix = "pipe:";
bool IsPipeName(std::string_view name);
std::string FileNameToBytes(std::wstring_view name);
// The current locale's multibyte encoding (the "ANSI" code page); an unconvertible
// character becomes "?" (to ANSI) or U+FFFD (to wide).
std::string WideToAnsi(std::wstring_view s);
std::wstring AnsiToWide(std::string_view s);

}  // namespace rtl
