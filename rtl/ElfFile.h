// A minimal reader of ELF files (32- and 64-bit, the machine's byte order): the section table,
// the DT_NEEDED names of the dynamic section and the notes. Used by DynLib (ElfNeeded) and
// SysUtils (ReadVersionNote) on any thread; it maps the file read-only and keeps no other state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rtl {

struct TElfSection {
  std::string Name;
  uint32_t Type = 0;
  uint32_t Link = 0;
  uint64_t Offset = 0;
  uint64_t Size = 0;
};

struct TElfNote {
  std::string Name;
  uint32_t Type = 0;
  std::vector<uint8_t> Desc;
  std::string SectionName;
};

// Answers why the dynamic loader would fault on an ELF file instead of failing, or would fail
// with a misleading reason: built for another machine, word size or byte order ("built for
// ARM64 (AArch64), not for this x86-64 system: ...", where the loader says "No such file or
// directory"), program headers or loadable segments beyond its end (a truncated library), or
// dynamic tables that point outside the file, their tables or the module (damaged bytes); ""
// when the file is fine or is no ELF file at all (the loader reports that).
std::string ElfLoadProblem(const std::string& path);

class TElfFile {
 public:
  // Reads and checks the file; answers nothing when it is missing, unreadable or not a
  // well-formed ELF file of this machine's byte order.
  static std::optional<TElfFile> Open(const std::string& path);

  const std::vector<TElfSection>& Sections() const { return FSections; }
  std::vector<std::string> Needed() const;  // DT_NEEDED names in their order
  std::vector<TElfNote> Notes() const;      // the notes of every SHT_NOTE section

 private:
  friend std::string ElfLoadProblem(const std::string& path);
  bool Map(const std::string& path);
  bool Parse();
  bool SegmentsInFile() const;
  bool ParseSections(uint64_t tableOffset, uint16_t entrySize, uint16_t count, uint16_t namesIndex);
  bool InFile(uint64_t offset, uint64_t size) const;
  std::string StringAt(const TElfSection& table, uint64_t offset) const;
  template <class T>
  T Read(uint64_t offset) const;

  std::shared_ptr<const uint8_t> FMap;  // the whole file, mapped read-only
  uint64_t FSize = 0;
  bool FIs64 = false;
  std::vector<TElfSection> FSections;
};

}  // namespace rtl
