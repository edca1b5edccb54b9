// ELF reading: every offset and size taken from the file is checked against the file's size
// before use, so a truncated or hostile file yields "not ELF" instead of a crash.
#include "rtl/ElfFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace rtl {

namespace {

constexpr uint64_t kNoteAlign = 4;

uint64_t AlignUp(uint64_t value, uint64_t align) { return (value + align - 1) / align * align; }

bool NativeByteOrder(uint8_t dataEncoding) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return dataEncoding == ELFDATA2LSB;
#else
  return dataEncoding == ELFDATA2MSB;
#endif
}

}  // namespace

// Maps a file read-only; false (with nothing mapped) for a missing, unreadable or tiny file.
bool TElfFile::Map(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not block the open (it is refused below).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < EI_NIDENT) {
    ::close(fd);
    return false;
  }
  size_t length = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  FMap = std::shared_ptr<const uint8_t>(static_cast<const uint8_t*>(map), [length](const uint8_t* p) {
    munmap(const_cast<uint8_t*>(p), length);
  });
  FSize = static_cast<uint64_t>(st.st_size);
  return true;
}

std::optional<TElfFile> TElfFile::Open(const std::string& path) {
  TElfFile file;
  if (!file.Map(path) || !file.Parse()) return std::nullopt;
  return file;
}

// Every program header and every PT_LOAD segment's file part must lie inside the file.
bool TElfFile::SegmentsInFile() const {
  uint64_t tableOffset, entrySize, count;
  if (FIs64) {
    auto eh = Read<Elf64_Ehdr>(0);
    tableOffset = eh.e_phoff, entrySize = eh.e_phentsize, count = eh.e_phnum;
  } else {
    auto eh = Read<Elf32_Ehdr>(0);
    tableOffset = eh.e_phoff, entrySize = eh.e_phentsize, count = eh.e_phnum;
  }
  if (!InFile(tableOffset, entrySize * count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = tableOffset + entrySize * i;
    uint32_t type;
    uint64_t offset, fileSize;
    if (FIs64) {
      auto ph = Read<Elf64_Phdr>(at);
      type = ph.p_type, offset = ph.p_offset, fileSize = ph.p_filesz;
    } else {
      auto ph = Read<Elf32_Phdr>(at);
      type = ph.p_type, offset = ph.p_offset, fileSize = ph.p_filesz;
    }
    if (type == PT_LOAD && !InFile(offset, fileSize)) return false;
  }
  return true;
}

std::string ElfTruncation(const std::string& path) {
  TElfFile file;
  if (!file.Map(path)) return std::string();
  const uint8_t* ident = file.FMap.get();
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::string();
  file.FIs64 = ident[EI_CLASS] == ELFCLASS64;
  size_t headerSize = file.FIs64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  if (file.InFile(0, headerSize) && file.SegmentsInFile()) return std::string();
  return path + ": file too short";
}

bool TElfFile::InFile(uint64_t offset, uint64_t size) const {
  return offset <= FSize && size <= FSize - offset;
}

template <class T>
T TElfFile::Read(uint64_t offset) const {
  T value{};
  if (InFile(offset, sizeof(T))) std::memcpy(&value, FMap.get() + offset, sizeof(T));
  return value;
}

bool TElfFile::Parse() {
  const uint8_t* ident = FMap.get();
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || !NativeByteOrder(ident[EI_DATA])) return false;
  if (ident[EI_CLASS] == ELFCLASS64) {
    if (!InFile(0, sizeof(Elf64_Ehdr))) return false;
    FIs64 = true;
    auto eh = Read<Elf64_Ehdr>(0);
    return ParseSections(eh.e_shoff, eh.e_shentsize, eh.e_shnum, eh.e_shstrndx);
  }
  if (ident[EI_CLASS] == ELFCLASS32) {
    if (!InFile(0, sizeof(Elf32_Ehdr))) return false;
    auto eh = Read<Elf32_Ehdr>(0);
    return ParseSections(eh.e_shoff, eh.e_shentsize, eh.e_shnum, eh.e_shstrndx);
  }
  return false;
}

bool TElfFile::ParseSections(uint64_t tableOffset, uint16_t entrySize, uint16_t count,
                             uint16_t namesIndex) {
  size_t expected = FIs64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  if (count == 0) return true;  // a file without a section table has nothing to look up
  if (entrySize < expected || !InFile(tableOffset, uint64_t{entrySize} * count)) return false;
  std::vector<uint32_t> nameOffsets;
  for (uint16_t i = 0; i < count; ++i) {
    uint64_t at = tableOffset + uint64_t{entrySize} * i;
    TElfSection section;
    if (FIs64) {
      auto sh = Read<Elf64_Shdr>(at);
      section = {"", sh.sh_type, sh.sh_link, sh.sh_offset, sh.sh_size};
      nameOffsets.push_back(sh.sh_name);
    } else {
      auto sh = Read<Elf32_Shdr>(at);
      section = {"", sh.sh_type, sh.sh_link, sh.sh_offset, sh.sh_size};
      nameOffsets.push_back(sh.sh_name);
    }
    FSections.push_back(section);
  }
  if (namesIndex < count) {
    TElfSection names = FSections[namesIndex];
    for (size_t i = 0; i < FSections.size(); ++i) FSections[i].Name = StringAt(names, nameOffsets[i]);
  }
  return true;
}

std::string TElfFile::StringAt(const TElfSection& table, uint64_t offset) const {
  if (table.Type == SHT_NOBITS || !InFile(table.Offset, table.Size) || offset >= table.Size)
    return std::string();
  const char* start = reinterpret_cast<const char*>(FMap.get() + table.Offset + offset);
  return std::string(start, strnlen(start, static_cast<size_t>(table.Size - offset)));
}

std::vector<std::string> TElfFile::Needed() const {
  std::vector<std::string> needed;
  for (const TElfSection& section : FSections) {
    if (section.Type != SHT_DYNAMIC || section.Link >= FSections.size()) continue;
    if (!InFile(section.Offset, section.Size)) continue;
    const TElfSection& strings = FSections[section.Link];
    size_t entrySize = FIs64 ? sizeof(Elf64_Dyn) : sizeof(Elf32_Dyn);
    for (uint64_t at = 0; at + entrySize <= section.Size; at += entrySize) {
      int64_t tag;
      uint64_t value;
      if (FIs64) {
        auto dyn = Read<Elf64_Dyn>(section.Offset + at);
        tag = dyn.d_tag;
        value = dyn.d_un.d_val;
      } else {
        auto dyn = Read<Elf32_Dyn>(section.Offset + at);
        tag = dyn.d_tag;
        value = dyn.d_un.d_val;
      }
      if (tag == DT_NULL) break;
      if (tag == DT_NEEDED) needed.push_back(StringAt(strings, value));
    }
  }
  return needed;
}

std::vector<TElfNote> TElfFile::Notes() const {
  std::vector<TElfNote> notes;
  for (const TElfSection& section : FSections) {
    if (section.Type != SHT_NOTE || !InFile(section.Offset, section.Size)) continue;
    uint64_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= section.Size) {
      auto header = Read<Elf64_Nhdr>(section.Offset + at);  // same layout in both classes
      uint64_t nameAt = at + sizeof(Elf64_Nhdr);
      uint64_t descAt = nameAt + AlignUp(header.n_namesz, kNoteAlign);
      uint64_t end = descAt + AlignUp(header.n_descsz, kNoteAlign);
      if (descAt + header.n_descsz > section.Size) break;
      TElfNote note;
      const uint8_t* base = FMap.get() + section.Offset;
      note.Name.assign(reinterpret_cast<const char*>(base + nameAt),
                       strnlen(reinterpret_cast<const char*>(base + nameAt), header.n_namesz));
      note.Type = header.n_type;
      note.Desc.assign(base + descAt, base + descAt + header.n_descsz);
      note.SectionName = section.Name;
      notes.push_back(std::move(note));
      at = end;
    }
  }
  return notes;
}

}  // namespace rtl
