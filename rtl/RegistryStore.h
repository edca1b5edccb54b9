// The file behind one registry root: its text format, parsing and the locked, atomic update.
// TRegIniFile (Registry.h) is its only user; any thread, any number of processes.
//
// File format (UTF-8 text, one root per file):
//
//   ; comment lines begin with ";" or "#"; empty lines are ignored
//   [\SOFTWARE\Viewer\Kinovex]
//   LAVVer=64
//   VerticalFlip=0
//
// A "[...]" line opens a key: its full path from the root, components separated by "\".
// Each following "name=value" line is one string value of that key; the name ends at the first
// "=", the value runs to the end of the line (nothing is trimmed; a CR before the LF is
// dropped). Bytes that could not otherwise stand in a line are written "%XX" (two hex
// digits): every control byte, DEL and "%" everywhere, "]" in key paths, and "=", "[", ";",
// "#" in names. Key paths and value names compare without regard to ASCII case.
//
// Comment lines, empty lines and lines that do not follow the format stay where they are when
// the file is written again. A line that does not follow the format is skipped by readers (and
// so are the values of a key line that is skipped) and reported once per process, with the
// file's name and the line's number, to the problem handler (standard error unless set); the
// rest of the file reads as usual. A file that cannot be read at all (no permission, larger
// than 16 MiB, no regular file: a FIFO, a device) reads as empty and is reported the same way,
// once per reason; writes then fail with that report as their reason and leave it untouched,
// since it may hold settings that are only out of reach.
//
// Writes: under an exclusive flock on "<file>.lock" in the same folder, the file is read
// again, the change applied and the result written to a temporary file that is fsynced and
// renamed over the file (the folder is fsynced as well). Readers take no lock: the rename
// means they see either the old or the new file, never a torn one. Temporary files that a
// killed writer left ("<file>.tmp-<id>") are removed by the next write, under the lock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rtl {

// "\A\\B\" -> "\A\B"; the root itself is "\".
std::string NormalizeKeyPath(std::string_view path);

// The keys and values of one root, in file order, with the file's other lines. Lookups go
// through hash indexes, so reading and changing a store of any size takes linear time.
class TRegistryData {
 public:
  struct TValue {
    std::string Name;
    std::string Data;
    std::vector<std::string> Leading;  // the comment, empty and skipped lines before it
  };
  struct TKey {
    std::string Path;  // normalised
    std::vector<TValue> Values;
    std::vector<std::string> Leading;  // the lines before its "[...]" line
    bool FromFile = false;             // read from the file (else written with a blank line first)
  };

  // Reads the text; lines that do not follow the format are skipped and listed in Problems().
  static TRegistryData Parse(std::string_view text);
  std::string Serialize(const std::string& title) const;
  // "line N: why", one per skipped line, in file order.
  const std::vector<std::string>& Problems() const { return FProblems; }

  const std::string* Find(const std::string& keyPath, const std::string& name) const;
  bool KeyExists(const std::string& keyPath) const;
  std::vector<std::string> ValueNames(const std::string& keyPath) const;
  void Set(const std::string& keyPath, const std::string& name, const std::string& data);
  bool Delete(const std::string& keyPath, const std::string& name);
  bool EraseKey(const std::string& keyPath);  // the key, its values and every sub-key

 private:
  TKey* FindKey(const std::string& keyPath);
  const TKey* FindKey(const std::string& keyPath) const;
  TKey& AddKey(const std::string& keyPath);
  void RebuildIndexes();

  std::vector<TKey> FKeys;
  std::unordered_map<std::string, size_t> FKeyIndex;  // lower-case path -> FKeys index
  // Per key (same order as FKeys): lower-case value name -> index in its Values.
  std::vector<std::unordered_map<std::string, size_t>> FValueIndex;
  bool FParsed = false;                // made from a file's text (its header lines are kept)
  bool FByteOrderMark = false;         // the text began with a UTF-8 byte-order mark
  std::vector<std::string> FHeader;    // the lines before the first key
  std::vector<std::string> FTrailing;  // the lines after the last value
  std::vector<std::string> FProblems;
};

// Receives each problem of a store's file ("<file>: line N: why") once per process; the
// default writes it to standard error. Any thread.
void SetRegistryProblemHandler(std::function<void(const std::string&)> handler);

class TRegistryFile {
 public:
  TRegistryFile(std::string path, std::string title);

  // The current content; empty when the file is missing, unreadable or corrupt.
  TRegistryData Load() const;
  // Applies change under the lock and lands the result atomically. Raises rtl::Exception
  // with the reason when the folder, the lock or the file cannot be used (an existing file
  // that cannot be read is left as it is).
  void Update(const std::function<void(TRegistryData&)>& change) const;

  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
  std::string FTitle;  // the root's name, written in the file's first comment line
};

}  // namespace rtl
