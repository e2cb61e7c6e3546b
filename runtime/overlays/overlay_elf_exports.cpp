/*
 * Lists the functions a 64-bit ELF image defines in its dynamic symbol table, working on the raw
 * bytes and checking each table's bounds before reading it.
 */
#include "overlays/overlay_elf_exports.h"

#include <elf.h>

#include <cstring>

#include "psx_types.h"

bool overlay_elf_export_names(const std::vector<unsigned char>& elf, std::vector<std::string>* names)
{
    // Testing the offset first keeps the subtraction from wrapping: with 100 bytes, offset 90 and
    // size 20 fail because 10 remain.
    auto fits = [&](u64 offset, u64 size) { return offset <= elf.size() && size <= elf.size() - offset; };
    if (!fits(0, sizeof(Elf64_Ehdr)))
        return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, static_cast<u64>(eh.e_shnum) * sizeof(Elf64_Shdr)))
        return false;
    // Does no bounds check itself, so the index must be below e_shnum; the copy allows for
    // unaligned headers.
    auto section = [&](u32 i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, elf.data() + eh.e_shoff + static_cast<u64>(i) * sizeof sh, sizeof sh);
        return sh;
    };
    for (u32 i = 0; i < eh.e_shnum; i++) {
        const Elf64_Shdr sym = section(i);
        if (sym.sh_type != SHT_DYNSYM || sym.sh_link >= eh.e_shnum || sym.sh_entsize != sizeof(Elf64_Sym) ||
            !fits(sym.sh_offset, sym.sh_size))
            continue;
        const Elf64_Shdr str = section(sym.sh_link);
        if (!fits(str.sh_offset, str.sh_size))
            return false;
        const char* strings = reinterpret_cast<const char*>(elf.data() + str.sh_offset);
        for (u64 at = 0; at + sizeof(Elf64_Sym) <= sym.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym s;
            std::memcpy(&s, elf.data() + sym.sh_offset + at, sizeof s);
            if (s.st_shndx == SHN_UNDEF || s.st_name >= str.sh_size || ELF64_ST_TYPE(s.st_info) != STT_FUNC)
                continue;
            const size_t room = str.sh_size - s.st_name;
            const size_t length = strnlen(strings + s.st_name, room);
            // Length equals room when no NUL ends the name inside the string table; such a name is
            // skipped.
            if (length < room)
                names->emplace_back(strings + s.st_name, length);
        }
        // The first usable table decides, even if it adds no names; every false return leaves the
        // vector untouched.
        return true;
    }
    return false;
}
