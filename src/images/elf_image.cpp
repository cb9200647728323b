// ELF images through libelf: the bytes of each loadable segment at its physical address
// (where a boot image's data lives in flash); what the file does not hold (.bss) is not
// programmed.

#include <gelf.h>
#include <libelf.h>

#include <memory>
#include <string>

#include "images/flash_image.h"
#include "images/image_records.h"

std::vector<TImageSegment> ReadElf(const std::string& content, const std::string& name,
                                   const TImageLimits& limits) {
  TImageRecords records(name, limits);
  if (elf_version(EV_CURRENT) == EV_NONE) records.Fail("", "libelf is out of date");
  std::string copy = content;  // elf_memory takes a writable buffer
  // The unique_ptr calls elf_end on every exit, including when a later Fail throws; Fail never
  // returns, so no line below runs on a null or non-ELF handle.
  const std::unique_ptr<Elf, int (*)(Elf*)> elf(elf_memory(copy.data(), copy.size()), &elf_end);
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) records.Fail("", "not an ELF file");
  GElf_Ehdr header;
  if (gelf_getehdr(elf.get(), &header) == nullptr) {
    records.Fail("", std::string("unreadable ELF header: ") + elf_errmsg(-1));
  }
  if (header.e_type == ET_CORE) records.Fail("", "a core dump, not a program image");
  size_t count = 0;
  if (elf_getphdrnum(elf.get(), &count) != 0) {
    records.Fail("", std::string("unreadable program headers: ") + elf_errmsg(-1));
  }
  size_t loadable = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string origin = "segment " + std::to_string(i);
    GElf_Phdr segment;
    if (gelf_getphdr(elf.get(), static_cast<int>(i), &segment) == nullptr) {
      records.Fail(origin, std::string("unreadable program header: ") + elf_errmsg(-1));
    }
    // Only PT_LOAD segments with bytes in the file are programmed; a segment with p_filesz 0, such
    // as one holding only .bss, is skipped and does not count as loadable.
    if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
    // Written as a subtraction so offset plus size cannot wrap: in a 1000-byte file, offset 900
    // with filesz 200 fails because 200 > 100.
    if (segment.p_offset > content.size() || segment.p_filesz > content.size() - segment.p_offset) {
      records.Fail(origin, "its bytes lie past the end of the file");
    }
    ++loadable;
    // The physical address p_paddr, not the virtual one, places the bytes; they are read from the
    // caller's content at the segment's file offset.
    records.Add(segment.p_paddr,
                reinterpret_cast<const uint8_t*>(content.data()) + segment.p_offset,
                segment.p_filesz, origin);
  }
  if (loadable == 0) records.Fail("", "no loadable segment with data");
  return records.Finish();
}
