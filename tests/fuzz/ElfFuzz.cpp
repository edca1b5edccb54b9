// Fuzz target: the ELF reader on any file content: the load check, the section table, the
// DT_NEEDED list, the notes and the version note.
#include <array>
#include <cstdint>

#include "rtl/ElfFile.h"
#include "rtl/SysUtils.h"
#include "tests/fuzz/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvxfuzz::TMemoryFile file(data, size);
  rtl::ElfLoadProblem(file.Path());
  if (auto elf = rtl::TElfFile::Open(file.Path())) {
    elf->Needed();
    elf->Notes();
  }
  std::array<uint16_t, 4> version{};
  rtl::ReadVersionNote(file.Path(), version);
  return 0;
}
