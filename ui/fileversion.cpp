/*
 * Reads name=value entries from a version section of an ELF executable. SectionContents finds the
 * section by name through the section header table and its name string table. ReadVersionEntry
 * splits that section's bytes at zero bytes and compares each entry's name with letter case
 * ignored. Every failed check or short read gives an empty string rather than an error.
 */
#include "ui/fileversion.h"

#include <elf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// The section-name table may be up to 16 times this size, that is 1 MiB.
constexpr size_t kMaxSectionBytes = 64 * 1024; // a version block is tiny; refuse anything odd

bool ReadAt(std::ifstream &file, uint64_t offset, void *target, size_t size)
{
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char *>(target), static_cast<std::streamsize>(size));
    // A short read, for example an offset past the end of the file, yields fewer bytes than asked
    // for, and the caller then gives up.
    return static_cast<size_t>(file.gcount()) == size;
}

// Contents of the named section of a 64-bit little-endian ELF file, or empty.
std::string SectionContents(const std::string &fileName, const std::string &sectionName)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return {};
    Elf64_Ehdr header{};
    if (!ReadAt(file, 0, &header, sizeof header)) return {};
    // The entry size must equal Elf64_Shdr so that the whole header table can be read straight
    // into the vector. With no sections e_shnum is 0, so every e_shstrndx fails the last test.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return {};

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return {};
    const Elf64_Shdr &names = sections[header.e_shstrndx];
    if (names.sh_size > kMaxSectionBytes * 16) return {};
    std::string nameTable(names.sh_size, '\0');
    if (!ReadAt(file, names.sh_offset, nameTable.data(), nameTable.size())) return {};

    for (const Elf64_Shdr &section : sections) {
        if (section.sh_name >= nameTable.size()) continue;
        // c_str() ends in a zero even if the table's last name lacks one, so strcmp stays inside
        // the string.
        if (std::strcmp(nameTable.c_str() + section.sh_name, sectionName.c_str()) != 0) continue;
        // Only the first section with that name is considered. A SHT_NOBITS section has no bytes
        // in the file.
        if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxSectionBytes) return {};
        std::string contents(section.sh_size, '\0');
        if (!ReadAt(file, section.sh_offset, contents.data(), contents.size())) return {};
        return contents;
    }
    return {};
}

bool EqualIgnoringCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

std::string ReadVersionEntry(const std::string &fileName, const std::string &name)
{
    const std::string block = SectionContents(fileName, kVersionSectionName);
    size_t start = 0;
    while (start < block.size()) {
        // Example: the block "A=1\0FileVersion=2.0\0" gives the entries "A=1" and
        // "FileVersion=2.0", so "FileVersion" returns "2.0". An empty entry between two zeros has
        // no '=' and is skipped. A trailing zero ends the loop. A value may itself contain '='.
        size_t end = block.find('\0', start);
        if (end == std::string::npos) end = block.size();
        const std::string entry = block.substr(start, end - start);
        const size_t equals = entry.find('=');
        if (equals != std::string::npos && EqualIgnoringCase(entry.substr(0, equals), name))
            return entry.substr(equals + 1);
        start = end + 1;
    }
    return {};
}
