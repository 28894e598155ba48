// The redirection of PortAudio's vfprintf import: the ELF relocations of the loaded library
// name the slots that hold its imported functions' addresses; the slot of vfprintf is written
// once with the address of a function that prints nothing.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sound/backend_chatter.h"

namespace {

int print_nothing(FILE*, const char*, va_list) { return 0; }
void say_nothing(const char*) {}

// The slot kinds that hold an imported function's address.
bool is_function_slot(unsigned type) {
#if defined(__x86_64__)
  return type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT;
#elif defined(__i386__)
  return type == R_386_JMP_SLOT || type == R_386_GLOB_DAT;
#elif defined(__aarch64__)
  return type == R_AARCH64_JUMP_SLOT || type == R_AARCH64_GLOB_DAT;
#elif defined(__arm__)
  return type == R_ARM_JUMP_SLOT || type == R_ARM_GLOB_DAT;
#else
  return type != 0;
#endif
}

struct SlotPatch {
  const char* library;  // part of the loaded file's name
  const char* symbol;
  void* replacement;
  int patched = 0;
  bool failed = false;
};

// Writes `value` into the pointer slot at `slot`, lifting a read-only protection (RELRO) for
// the moment of the write.
bool write_slot(uintptr_t slot, void* value, bool read_only_after) {
  // An aligned pointer slot lies within one page.
  const auto page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void* page = reinterpret_cast<void*>(slot & ~(page_size - 1));
  if (mprotect(page, page_size, PROT_READ | PROT_WRITE) != 0) return false;
  __atomic_store_n(reinterpret_cast<void**>(slot), value, __ATOMIC_RELEASE);
  if (read_only_after) mprotect(page, page_size, PROT_READ);
  return true;
}

int patch_object(dl_phdr_info* info, std::size_t, void* data) {
  auto* patch = static_cast<SlotPatch*>(data);
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, patch->library) == nullptr) {
    return 0;
  }
  const ElfW(Addr) base = info->dlpi_addr;
  const ElfW(Dyn)* dyn = nullptr;
  uintptr_t relro_begin = 0;
  uintptr_t relro_end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_DYNAMIC) dyn = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
    if (ph.p_type == PT_GNU_RELRO) {
      relro_begin = base + ph.p_vaddr;
      relro_end = relro_begin + ph.p_memsz;
    }
  }
  if (dyn == nullptr) {
    patch->failed = true;
    return 1;
  }
  // The loader has made most address entries absolute; an entry below the load address is
  // still an offset.
  const auto absolute = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
  ElfW(Addr) symtab = 0, strtab = 0, jmprel = 0, rela = 0, rel = 0;
  std::size_t jmprel_size = 0, rela_size = 0, rel_size = 0;
  ElfW(Sxword) jmprel_kind = DT_RELA;
  for (; dyn->d_tag != DT_NULL; ++dyn) {
    switch (dyn->d_tag) {
      case DT_SYMTAB: symtab = absolute(dyn->d_un.d_ptr); break;
      case DT_STRTAB: strtab = absolute(dyn->d_un.d_ptr); break;
      case DT_JMPREL: jmprel = absolute(dyn->d_un.d_ptr); break;
      case DT_PLTRELSZ: jmprel_size = dyn->d_un.d_val; break;
      case DT_PLTREL: jmprel_kind = static_cast<ElfW(Sxword)>(dyn->d_un.d_val); break;
      case DT_RELA: rela = absolute(dyn->d_un.d_ptr); break;
      case DT_RELASZ: rela_size = dyn->d_un.d_val; break;
      case DT_REL: rel = absolute(dyn->d_un.d_ptr); break;
      case DT_RELSZ: rel_size = dyn->d_un.d_val; break;
      default: break;
    }
  }
  if (symtab == 0 || strtab == 0) {
    patch->failed = true;
    return 1;
  }
  const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(symtab);
  const auto* names = reinterpret_cast<const char*>(strtab);
  // Rel and Rela entries both begin with the slot's offset and the symbol-and-type word.
  const auto scan = [&](ElfW(Addr) table, std::size_t size, bool with_addend) {
    const std::size_t entry = with_addend ? sizeof(ElfW(Rela)) : sizeof(ElfW(Rel));
    for (std::size_t at = 0; table != 0 && at + entry <= size; at += entry) {
      const auto* r = reinterpret_cast<const ElfW(Rel)*>(table + at);
#if __ELF_NATIVE_CLASS == 64
      const auto symbol = ELF64_R_SYM(r->r_info);
      const auto type = static_cast<unsigned>(ELF64_R_TYPE(r->r_info));
#else
      const auto symbol = ELF32_R_SYM(r->r_info);
      const auto type = static_cast<unsigned>(ELF32_R_TYPE(r->r_info));
#endif
      if (symbol == 0 || !is_function_slot(type)) continue;
      if (std::strcmp(names + symbols[symbol].st_name, patch->symbol) != 0) continue;
      const uintptr_t slot = base + r->r_offset;
      const bool in_relro = slot >= relro_begin && slot < relro_end;
      if (write_slot(slot, patch->replacement, in_relro)) {
        ++patch->patched;
      } else {
        patch->failed = true;
      }
    }
  };
  scan(jmprel, jmprel_size, jmprel_kind == DT_RELA);
  scan(rela, rela_size, true);
  scan(rel, rel_size, false);
  return 1;
}

bool silence_portaudio_prints() {
  SlotPatch patch{"libportaudio.so", "vfprintf", reinterpret_cast<void*>(&print_nothing)};
  dl_iterate_phdr(&patch_object, &patch);
  return patch.patched > 0 && !patch.failed;
}

void silence_jack_messages() {
  using SetFunction = void (*)(void (*)(const char*));
  for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<SetFunction>(dlsym(RTLD_DEFAULT, setter))) set(&say_nothing);
  }
}

}  // namespace

bool silence_backend_chatter() {
  static std::once_flag once;
  static bool portaudio_silenced = false;
  std::call_once(once, [] {
    portaudio_silenced = silence_portaudio_prints();
    silence_jack_messages();
  });
  return portaudio_silenced;
}
