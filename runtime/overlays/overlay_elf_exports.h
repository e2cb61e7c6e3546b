// The exported functions of a shared object, read from the dynamic symbol table of its ELF bytes: the
// loader reads a module's exports from the bytes it checked against their record, never from the file
// again.
#pragma once

#include <string>
#include <vector>

// The names of the defined function symbols of the dynamic symbol table; false when the bytes hold no
// 64-bit ELF object with one. Every offset and size is checked against the bytes first.
bool overlay_elf_export_names(const std::vector<unsigned char>& elf, std::vector<std::string>* names);
