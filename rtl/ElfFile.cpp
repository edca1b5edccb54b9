// ELF reading: every offset and size taken from the file is checked against the file's size
// before use, so a truncated or hostile file yields "not ELF" instead of a crash.
#include "rtl/ElfFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "rtl/Format.h"

namespace rtl {

namespace {

// Maps an ELF file read-only and answers questions about it. Open parses the section table, from
// which Needed and Notes later read; ElfLoadProblem skips the sections and looks at the machine,
// the program headers and, for native 64-bit files, the dynamic tables through TDynamicCheck.
// Checks that answer a string use an empty one for "nothing to report". Structures are copied out
// of the mapping after a range check, so offsets in the file need not be aligned. Copies of a
// TElfFile share one mapping, which goes with the last of them.
constexpr uint64_t kNoteAlign = 4;

// Integer division does the rounding: with align 4, 5 gives 8 / 4 * 4 = 8, while 8 and 0 stay as
// they are.
uint64_t AlignUp(uint64_t value, uint64_t align) { return (value + align - 1) / align * align; }

// The machines a library may be built for, by the header's e_machine.
struct TMachineName {
  uint16_t Machine;
  const char* Name;
};
constexpr TMachineName kMachineNames[] = {
    {EM_386, "32-bit x86"},          {EM_X86_64, "x86-64"},     {EM_ARM, "32-bit ARM"},
    {EM_AARCH64, "ARM64 (AArch64)"}, {EM_RISCV, "RISC-V"},      {EM_PPC, "32-bit PowerPC"},
    {EM_PPC64, "64-bit PowerPC"},    {EM_S390, "IBM Z (s390)"}, {EM_MIPS, "MIPS"},
    {EM_LOONGARCH, "LoongArch"},
};
#if defined(__x86_64__)
constexpr uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = EM_AARCH64;
#else
constexpr uint16_t kThisMachine = EM_NONE;  // not checked
#endif

// An unlisted machine still gives a usable message: e_machine 2 becomes "machine number 2".
std::string MachineName(uint16_t machine) {
  for (const TMachineName& known : kMachineNames)
    if (known.Machine == machine) return known.Name;
  return "machine number " + std::to_string(machine);
}

// Why a library of another machine, word size or byte order cannot load here, in the user's
// words (the loader says only "No such file or directory" or "wrong ELF class"); "" when it is
// this machine's. The header's machine field is read in the file's own byte order.
std::string ForeignMachine(const uint8_t* header, size_t size) {
  // The 16 identification bytes and the 2-byte e_type come before it.
  constexpr size_t kMachineAt = 18;  // e_machine, in both classes
  // A header too short to hold the field is not judged here; the length check in ElfLoadProblem
  // reports it.
  if (kThisMachine == EM_NONE || size < kMachineAt + 2) return std::string();
  const bool big = header[EI_DATA] == ELFDATA2MSB;
  // Put together byte by byte, so the host's order does not matter: 00 3E in a big-endian file and
  // 3E 00 in a little-endian one both give 62, x86-64.
  const auto machine =
      static_cast<uint16_t>(big ? header[kMachineAt] << 8 | header[kMachineAt + 1]
                                : header[kMachineAt + 1] << 8 | header[kMachineAt]);
  const bool word64 = header[EI_CLASS] == ELFCLASS64;
  // The right machine number is not enough: both machines checked here take 64-bit little-endian
  // files only.
  if (machine == kThisMachine && word64 && !big) return std::string();
  std::string built = MachineName(machine);
  // Without the suffix the text would name the same machine twice. A 32-bit file marked x86-64
  // reads "built for x86-64 (32-bit), not for this x86-64 system".
  if (machine == kThisMachine) built += word64 ? " (big-endian)" : " (32-bit)";
  return "built for " + built + ", not for this " + MachineName(kThisMachine) +
         " system: install the " + MachineName(kThisMachine) + " build of it";
}

// Structures are copied from the file without swapping bytes, so their multi-byte fields mean
// something only when this holds.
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
  // At least EI_NIDENT (16) bytes lets callers read the magic, class and byte order without a
  // check of their own, and keeps a zero length away from mmap, which refuses it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < EI_NIDENT) {
    ::close(fd);
    return false;
  }
  size_t length = static_cast<size_t>(st.st_size);
  // The mapping stays valid after the descriptor is closed, so the descriptor is given up on
  // success and failure alike.
  void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  // The deleter keeps its own copy of the length because munmap needs it and a shared_ptr does not
  // know it.
  FMap = std::shared_ptr<const uint8_t>(
      static_cast<const uint8_t*>(map),
      [length](const uint8_t* p) { munmap(const_cast<uint8_t*>(p), length); });
  FSize = static_cast<uint64_t>(st.st_size);
  return true;
}

// When Parse refuses the file, the local object releases the mapping on the way out.
std::optional<TElfFile> TElfFile::Open(const std::string& path) {
  TElfFile file;
  if (!file.Map(path) || !file.Parse()) return std::nullopt;
  return file;
}

// Every program header and every PT_LOAD segment's file part must lie inside the file.
bool TElfFile::SegmentsInFile() const {
  // ElfLoadProblem has already made sure that the ELF header itself fits in the file.
  uint64_t tableOffset, entrySize, count;
  if (FIs64) {
    auto eh = Read<Elf64_Ehdr>(0);
    tableOffset = eh.e_phoff, entrySize = eh.e_phentsize, count = eh.e_phnum;
  } else {
    auto eh = Read<Elf32_Ehdr>(0);
    tableOffset = eh.e_phoff, entrySize = eh.e_phentsize, count = eh.e_phnum;
  }
  // Entry size and count are 16-bit fields, so their product cannot overflow 64 bits.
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
    // Only p_filesz counts: p_memsz may be larger, the rest being zero-filled memory. Touching a
    // mapped page wholly past the end of a truncated file raises SIGBUS, which no return code
    // reports.
    if (type == PT_LOAD && !InFile(offset, fileSize)) return false;
  }
  return true;
}

namespace {

// The checks of a 64-bit module's dynamic tables that the loader trusts: every table the dynamic
// section names lies inside the file, every name offset inside the string table, every symbol
// index of a relocation inside the symbol table, every place a relocation writes inside the
// module, and every address the loader calls inside an executable segment. The loader faults on
// any of these instead of failing.
class TDynamicCheck {
 public:
  // Borrows the bytes: the mapping must outlive the checker.
  TDynamicCheck(const uint8_t* file, uint64_t size) : FFile(file), FSize(size) {}
  std::string Run();

 private:
  // Subtracting instead of adding keeps a huge size from wrapping round. With FSize 200, offset
  // 100 and size 2^64 - 50, the sum would wrap to 50 and pass, while size <= 100 fails.
  bool InFile(uint64_t offset, uint64_t size) const {
    return offset <= FSize && size <= FSize - offset;
  }
  // Answers a zeroed value when the range is not in the file, so callers that must tell the two
  // apart check the range first.
  template <class T>
  T At(uint64_t offset) const {
    T value{};
    if (InFile(offset, sizeof(T))) std::memcpy(&value, FFile + offset, sizeof(T));
    return value;
  }
  // The file offset of [address, address + size) when one loadable segment's file part holds it.
  std::optional<uint64_t> Offset(uint64_t address, uint64_t size) const;
  bool Mapped(uint64_t address, uint64_t size) const;
  bool Executable(uint64_t address) const;
  bool NameInStrings(uint64_t offset) const;
  // A symbol past the counted ones that a relocation may still name when the count is unknown.
  bool SymbolBeyondCount(uint64_t index) const;
  uint64_t Tag(int64_t tag) const;
  bool Has(int64_t tag) const { return FTags.count(tag) != 0; }
  std::string CheckStrings();
  std::string CountSymbols();
  std::string CheckSymbols();
  std::string CheckRelocations(int64_t tableTag, int64_t sizeTag, uint64_t entrySize,
                               bool withAddend);
  std::string CheckVersions();
  std::string CheckCalls();

  const uint8_t* FFile;
  uint64_t FSize;
  // The PT_LOAD headers, gathered by Run before any check; all address lookups go through them.
  std::vector<Elf64_Phdr> FLoads;
  // Bounds the values of TLS symbols, which are offsets into the thread's block and not module
  // addresses.
  uint64_t FTlsSize = 0;
  std::map<int64_t, uint64_t> FTags;        // the first value of each tag
  std::vector<uint64_t> FNames;             // DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH values
  uint64_t FStrings = 0, FStringsSize = 0;  // file offset and size of the string table
  // Stays 0 without a hash table, since the dynamic section does not state the symbol count
  // itself.
  uint64_t FSymbolCount = 0;
  // While false, relocations may name symbols past FSymbolCount, and SymbolBeyondCount looks at
  // each of those singly.
  bool FSymbolCountKnown = false;
};

// For a segment with p_vaddr 0x2000, p_offset 0x1000 and p_filesz 0x500, address 0x2100 with size
// 0x400 gives 0x1100; size 0x401 gives nothing, as it would leave the file part.
std::optional<uint64_t> TDynamicCheck::Offset(uint64_t address, uint64_t size) const {
  for (const Elf64_Phdr& load : FLoads)
    if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_filesz &&
        size <= load.p_filesz - (address - load.p_vaddr))
      return load.p_offset + (address - load.p_vaddr);
  return std::nullopt;
}

// Measured by p_memsz, so zero-filled data counts too. With size 0 the address just past a
// segment's end is accepted, which symbols marking an end need.
bool TDynamicCheck::Mapped(uint64_t address, uint64_t size) const {
  for (const Elf64_Phdr& load : FLoads)
    if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_memsz &&
        size <= load.p_memsz - (address - load.p_vaddr))
      return true;
  return false;
}

// The comparison is strict, unlike in Mapped: nothing can be called at the end address itself.
bool TDynamicCheck::Executable(uint64_t address) const {
  for (const Elf64_Phdr& load : FLoads)
    if ((load.p_flags & PF_X) && address >= load.p_vaddr && address - load.p_vaddr < load.p_memsz)
      return true;
  return false;
}

// The terminating zero must also lie inside the table, or reading the name would run past it.
// Until CheckStrings has set the table, its size is 0 and no name passes.
bool TDynamicCheck::NameInStrings(uint64_t offset) const {
  return offset < FStringsSize &&
         std::memchr(FFile + FStrings + offset, 0, FStringsSize - offset) != nullptr;
}

bool TDynamicCheck::SymbolBeyondCount(uint64_t index) const {
  // The limit on the index also keeps the multiplication below from overflowing.
  if (FSymbolCountKnown || !Has(DT_SYMTAB) || index > FSize / sizeof(Elf64_Sym)) return false;
  const auto entry = Offset(Tag(DT_SYMTAB) + index * sizeof(Elf64_Sym), sizeof(Elf64_Sym));
  return entry && NameInStrings(At<Elf64_Sym>(*entry).st_name);
}

// A missing tag reads as 0, just like one stored as 0; callers ask Has where the difference
// matters.
uint64_t TDynamicCheck::Tag(int64_t tag) const {
  const auto found = FTags.find(tag);
  return found == FTags.end() ? 0 : found->second;
}

std::string TDynamicCheck::CheckStrings() {
  if (!Has(DT_STRTAB)) return FNames.empty() ? std::string() : "names without a string table";
  // Without DT_STRSZ the size is 0, and then any name at all is refused.
  const auto strings = Offset(Tag(DT_STRTAB), Tag(DT_STRSZ));
  if (!strings) return "the string table lies outside the file";
  // Both fields must be set before the loop, because NameInStrings works from them.
  FStrings = *strings;
  FStringsSize = Tag(DT_STRSZ);
  for (uint64_t name : FNames)
    if (!NameInStrings(name)) return "a library or path name lies outside the string table";
  return std::string();
}

// The number of dynamic symbols, from the GNU hash table (or the SysV one) as the loader walks it.
std::string TDynamicCheck::CountSymbols() {
  if (Has(DT_GNU_HASH)) {
    // The header is four 32-bit words: bucket count, first hashed symbol, Bloom filter size and
    // shift.
    const auto header = Offset(Tag(DT_GNU_HASH), 16);
    if (!header) return "the GNU hash table lies outside the file";
    const uint32_t buckets = At<uint32_t>(*header), first = At<uint32_t>(*header + 4),
                   bloom = At<uint32_t>(*header + 8);
    // Bloom words are 8 bytes in a 64-bit file. With 2 of them and 3 buckets, the buckets start at
    // byte 32 and end at 44. Widening before multiplying keeps large counts from wrapping at 32
    // bits.
    const uint64_t bucketsAt = *header + 16 + uint64_t{bloom} * 8;
    if (!Offset(Tag(DT_GNU_HASH), 16 + uint64_t{bloom} * 8 + uint64_t{buckets} * 4))
      return "the GNU hash table lies outside the file";
    uint64_t last = 0;
    // A bucket holds the first symbol index of its chain and chains follow one another in symbol
    // order, so the highest bucket value starts the last chain.
    for (uint32_t b = 0; b < buckets; ++b)
      last = std::max<uint64_t>(last, At<uint32_t>(bucketsAt + uint64_t{b} * 4));
    // Symbols below this index are in the table but not hashed, so they count as well.
    FSymbolCount = first;
    FSymbolCountKnown = last >= first;  // else no symbol is hashed: the table's end is not told
    if (last >= first) {
      const uint64_t chains = bucketsAt + uint64_t{buckets} * 4;
      // There is one chain word per hashed symbol, and a set low bit ends a chain. With first 5
      // and last 9 the walk starts at word 4; if the words for 9 and 10 have the bit clear and the
      // one for 11 has it set, the count is 12.
      for (uint64_t index = last;; ++index) {
        const uint64_t at = chains + (index - first) * 4;
        if (!InFile(at, 4) || index - last > FSize) return "a GNU hash chain runs outside the file";
        if (At<uint32_t>(at) & 1) {
          FSymbolCount = index + 1;
          break;
        }
      }
    }
  } else if (Has(DT_HASH)) {
    const auto header = Offset(Tag(DT_HASH), 8);
    if (!header) return "the hash table lies outside the file";
    // The SysV table has one chain entry per symbol, so its chain count is the symbol count.
    const uint64_t buckets = At<uint32_t>(*header), chains = At<uint32_t>(*header + 4);
    if (!Offset(Tag(DT_HASH), 8 + (buckets + chains) * 4))
      return "the hash table lies outside the file";
    FSymbolCount = chains;
    FSymbolCountKnown = true;
  }
  return std::string();
}

std::string TDynamicCheck::CheckSymbols() {
  if (Has(DT_SYMENT) && Tag(DT_SYMENT) != sizeof(Elf64_Sym))
    return "the symbol entry size is not that of this machine";
  // Nothing was counted, so there is no range to walk; relocations still check the symbols they
  // name.
  if (FSymbolCount == 0) return std::string();
  // Dividing first keeps the multiplication in the next step from overflowing.
  if (!Has(DT_SYMTAB) || FSymbolCount > FSize / sizeof(Elf64_Sym))
    return "the symbol table lies outside the file";
  const auto table = Offset(Tag(DT_SYMTAB), FSymbolCount * sizeof(Elf64_Sym));
  if (!table) return "the symbol table lies outside the file";
  // Entry 0 is the reserved null symbol.
  for (uint64_t i = 1; i < FSymbolCount; ++i) {
    const auto symbol = At<Elf64_Sym>(*table + i * sizeof(Elf64_Sym));
    if (!NameInStrings(symbol.st_name))
      return Format("the name of symbol %llu lies outside the string table",
                    static_cast<unsigned long long>(i));
    const int type = ELF64_ST_TYPE(symbol.st_info);
    // Undefined symbols are resolved in other modules, and reserved indexes such as SHN_ABS carry
    // values that are not addresses in a section.
    if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= SHN_LORESERVE) continue;
    const bool inside = type == STT_TLS ? symbol.st_value <= FTlsSize : Mapped(symbol.st_value, 0);
    if (!inside || ((type == STT_FUNC || type == STT_GNU_IFUNC) && !Executable(symbol.st_value)))
      return Format("symbol %llu points outside the module", static_cast<unsigned long long>(i));
  }
  return std::string();
}

// Needs the results of CheckStrings and CountSymbols. withAddend is false for REL tables: their
// entries have no addend, so the third field of the copied structure is not theirs.
std::string TDynamicCheck::CheckRelocations(int64_t tableTag, int64_t sizeTag, uint64_t entrySize,
                                            bool withAddend) {
  if (!Has(tableTag)) return std::string();
  const uint64_t size = Tag(sizeTag);
  const auto table = Offset(Tag(tableTag), size);
  if (!table || size % entrySize != 0) return "a relocation table lies outside the file";
  // A missing array has size 0 and matches nothing below. The unsigned subtraction tests both ends
  // at once: for an array at 0x3000 of 16 bytes, 0x3008 gives 8 and matches, while 0x2FF8 wraps to
  // a huge number and does not.
  const uint64_t initArray = Tag(DT_INIT_ARRAY), initSize = Tag(DT_INIT_ARRAYSZ);
  const uint64_t finiArray = Tag(DT_FINI_ARRAY), finiSize = Tag(DT_FINI_ARRAYSZ);
  for (uint64_t at = *table; at < *table + size; at += entrySize) {
    const auto rela = At<Elf64_Rela>(at);  // a REL entry is its first two fields
    const uint64_t symbol = ELF64_R_SYM(rela.r_info), type = ELF64_R_TYPE(rela.r_info);
    // Index 0 means that the relocation uses no symbol.
    if (symbol != 0 && symbol >= FSymbolCount && !SymbolBeyondCount(symbol))
      return "a relocation names a symbol outside the symbol table";
    // Room for eight bytes is asked for whatever the type writes.
    if (type != R_X86_64_NONE && !Mapped(rela.r_offset, sizeof(uint64_t)))
      return "a relocation writes outside the module";
    // Addresses the loader calls: an ifunc resolver, the entries of the init and fini arrays.
    const bool called = type == R_X86_64_IRELATIVE ||
                        (type == R_X86_64_RELATIVE && ((rela.r_offset - initArray < initSize) ||
                                                       (rela.r_offset - finiArray < finiSize)));
    if (withAddend && called && !Executable(static_cast<uint64_t>(rela.r_addend)))
      return "a relocation makes the loader call outside the code";
  }
  return std::string();
}

std::string TDynamicCheck::CheckVersions() {
  // The table holds one 16-bit version index per symbol, hence the factor 2 and the need for
  // CountSymbols to have run.
  if (Has(DT_VERSYM) && FSymbolCount > 0 && !Offset(Tag(DT_VERSYM), FSymbolCount * 2))
    return "the symbol versions lie outside the file";
  uint64_t address = Tag(DT_VERNEED);
  // Entries are linked by byte distances from the entry itself: one at 0x500 with vn_aux 16 and
  // vn_next 32 has its first name record at 0x510 and its successor at 0x520. The stated counts
  // end both loops, not a zero distance.
  for (uint64_t n = 0; Has(DT_VERNEED) && n < Tag(DT_VERNEEDNUM); ++n) {
    const auto need = Offset(address, sizeof(Elf64_Verneed));
    if (!need) return "the version needs lie outside the file";
    const auto entry = At<Elf64_Verneed>(*need);
    if (!NameInStrings(entry.vn_file)) return "a version need's name lies outside the string table";
    uint64_t auxAddress = address + entry.vn_aux;
    for (uint16_t a = 0; a < entry.vn_cnt; ++a) {
      const auto aux = Offset(auxAddress, sizeof(Elf64_Vernaux));
      if (!aux || !NameInStrings(At<Elf64_Vernaux>(*aux).vna_name))
        return "a version need's name lies outside the string table";
      auxAddress += At<Elf64_Vernaux>(*aux).vna_next;
    }
    address += entry.vn_next;
  }
  address = Tag(DT_VERDEF);
  // Same linking as above, but a definition has no name field of its own: its names are all in the
  // auxiliary records.
  for (uint64_t n = 0; Has(DT_VERDEF) && n < Tag(DT_VERDEFNUM); ++n) {
    const auto def = Offset(address, sizeof(Elf64_Verdef));
    if (!def) return "the version definitions lie outside the file";
    const auto entry = At<Elf64_Verdef>(*def);
    uint64_t auxAddress = address + entry.vd_aux;
    for (uint16_t a = 0; a < entry.vd_cnt; ++a) {
      const auto aux = Offset(auxAddress, sizeof(Elf64_Verdaux));
      if (!aux || !NameInStrings(At<Elf64_Verdaux>(*aux).vda_name))
        return "a version definition's name lies outside the string table";
      auxAddress += At<Elf64_Verdaux>(*aux).vda_next;
    }
    address += entry.vd_next;
  }
  return std::string();
}

std::string TDynamicCheck::CheckCalls() {
  if ((Has(DT_INIT) && !Executable(Tag(DT_INIT))) || (Has(DT_FINI) && !Executable(Tag(DT_FINI))))
    return "the init or fini function lies outside the code";
  // Only the place of each array is checked here; entries of the init and fini arrays that
  // relocations fill in are judged by CheckRelocations.
  for (auto [array, size] : {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                             {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                             {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}})
    if (Has(array) && !Mapped(Tag(array), Tag(size)))
      return "an init or fini array lies outside the module";
  return std::string();
}

std::string TDynamicCheck::Run() {
  const auto header = At<Elf64_Ehdr>(0);
  // The loop below steps by the structure's size, which is right only when the file uses the same
  // size.
  if (header.e_phentsize != sizeof(Elf64_Phdr))
    return "the program header size is not that of this machine";
  std::optional<Elf64_Phdr> dynamic;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    const auto ph = At<Elf64_Phdr>(header.e_phoff + i * sizeof(Elf64_Phdr));
    if (ph.p_type == PT_LOAD) FLoads.push_back(ph);
    if (ph.p_type == PT_DYNAMIC) dynamic = ph;
    if (ph.p_type == PT_TLS) FTlsSize = ph.p_memsz;
  }
  // A file without a dynamic section has none of these tables.
  if (!dynamic) return std::string();
  if (!InFile(dynamic->p_offset, dynamic->p_filesz))
    return "the dynamic section lies outside the file";
  bool ended = false;
  for (uint64_t at = dynamic->p_offset;
       at + sizeof(Elf64_Dyn) <= dynamic->p_offset + dynamic->p_filesz; at += sizeof(Elf64_Dyn)) {
    const auto entry = At<Elf64_Dyn>(at);
    if (entry.d_tag == DT_NULL) {
      ended = true;
      break;
    }
    // emplace keeps the first value of a repeated tag. DT_NEEDED normally repeats, so the names
    // are gathered in a list of their own.
    FTags.emplace(entry.d_tag, entry.d_un.d_val);
    if (entry.d_tag == DT_NEEDED || entry.d_tag == DT_SONAME || entry.d_tag == DT_RPATH ||
        entry.d_tag == DT_RUNPATH)
      FNames.push_back(entry.d_un.d_val);
  }
  // Readers of the section walk on until DT_NULL, so filling the segment without one does not
  // count as an end.
  if (!ended) return "the dynamic section has no end";
  // The PLT's table may have either format, and DT_PLTREL says which; anything but DT_REL is read
  // as RELA.
  const uint64_t pltEntry = Tag(DT_PLTREL) == DT_REL ? sizeof(Elf64_Rel) : sizeof(Elf64_Rela);
  // A braced list is evaluated from left to right, and the order matters: the string table comes
  // first, then the symbol count, then the checks that use both. All of them run before the first
  // answer is looked at, so a check must cope with an earlier one having failed.
  for (std::string problem :
       {CheckStrings(), CountSymbols(), CheckSymbols(),
        CheckRelocations(DT_RELA, DT_RELASZ, sizeof(Elf64_Rela), true),
        CheckRelocations(DT_REL, DT_RELSZ, sizeof(Elf64_Rel), false),
        CheckRelocations(DT_JMPREL, DT_PLTRELSZ, pltEntry, pltEntry == sizeof(Elf64_Rela)),
        CheckVersions(), CheckCalls()})
    if (!problem.empty()) return problem;
  return std::string();
}

}  // namespace

std::string ElfLoadProblem(const std::string& path) {
  TElfFile file;
  // A file that cannot be mapped, or is not ELF, gets no message here: the loader reports it.
  if (!file.Map(path)) return std::string();
  const uint8_t* ident = file.FMap.get();
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::string();
  // Comes before the length checks, whose structures assume this machine's byte order.
  const std::string foreign = ForeignMachine(ident, file.FSize);
  if (!foreign.empty()) return path + ": " + foreign;
  file.FIs64 = ident[EI_CLASS] == ELFCLASS64;
  size_t headerSize = file.FIs64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  if (!file.InFile(0, headerSize) || !file.SegmentsInFile()) return path + ": file too short";
  // Other classes and byte orders get this far only where kThisMachine is EM_NONE; TDynamicCheck
  // reads native 64-bit structures alone.
  if (!file.FIs64 || !NativeByteOrder(ident[EI_DATA])) return std::string();
  const std::string problem = TDynamicCheck(file.FMap.get(), file.FSize).Run();
  return problem.empty() ? problem : path + ": damaged dynamic tables: " + problem;
}

bool TElfFile::InFile(uint64_t offset, uint64_t size) const {
  return offset <= FSize && size <= FSize - offset;
}

template <class T>
T TElfFile::Read(uint64_t offset) const {
  // Out of range gives a zeroed structure, not an error, so callers check ranges where zeros would
  // mislead.
  T value{};
  if (InFile(offset, sizeof(T))) std::memcpy(&value, FMap.get() + offset, sizeof(T));
  return value;
}

bool TElfFile::Parse() {
  const uint8_t* ident = FMap.get();
  // Map guarantees the 16 identification bytes read here.
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || !NativeByteOrder(ident[EI_DATA])) return false;
  if (ident[EI_CLASS] == ELFCLASS64) {
    if (!InFile(0, sizeof(Elf64_Ehdr))) return false;
    // Must be set before ParseSections, which picks the structure layout by it; the 32-bit branch
    // relies on the default.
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
  // Entries larger than the known structure are accepted, and the walk steps by the file's own
  // entry size.
  if (entrySize < expected || !InFile(tableOffset, uint64_t{entrySize} * count)) return false;
  // Names are filled in by a second pass, since the section that holds them can come after the
  // ones it names.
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
  // With an index out of range the names stay empty; Needed and Notes select by type and still
  // work.
  if (namesIndex < count) {
    TElfSection names = FSections[namesIndex];
    for (size_t i = 0; i < FSections.size(); ++i)
      FSections[i].Name = StringAt(names, nameOffsets[i]);
  }
  return true;
}

std::string TElfFile::StringAt(const TElfSection& table, uint64_t offset) const {
  // A SHT_NOBITS section has a size but no bytes in the file, so its offset leads to nothing of
  // its own.
  if (table.Type == SHT_NOBITS || !InFile(table.Offset, table.Size) || offset >= table.Size)
    return std::string();
  const char* start = reinterpret_cast<const char*>(FMap.get() + table.Offset + offset);
  // Stops at the table's end when no zero comes first: offset 15 in a table of 20 bytes reads at
  // most 5.
  return std::string(start, strnlen(start, static_cast<size_t>(table.Size - offset)));
}

std::vector<std::string> TElfFile::Needed() const {
  std::vector<std::string> needed;
  for (const TElfSection& section : FSections) {
    // sh_link of a dynamic section is the index of its string table. As this goes by sections, a
    // file without a section table yields no names.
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
      // Entries after DT_NULL are padding.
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
      // For a name size of 4 and a description size of 20 in a note at 0, the name is at 12, the
      // description at 16 and the next note at 36.
      uint64_t descAt = nameAt + AlignUp(header.n_namesz, kNoteAlign);
      uint64_t end = descAt + AlignUp(header.n_descsz, kNoteAlign);
      // Tested without the padding, so a last note that lacks it is still read; at then passes the
      // size and the loop ends.
      if (descAt + header.n_descsz > section.Size) break;
      TElfNote note;
      const uint8_t* base = FMap.get() + section.Offset;
      // n_namesz counts the terminating zero, which strnlen leaves out: 4 bytes of "GNU" become a
      // 3-character name.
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
