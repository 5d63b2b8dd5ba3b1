#include "Version.h"

#include "VersionBlock.h"

#include <cstring>
#include <elf.h>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ui {

std::string VersionText(std::uint32_t fileVersionMS, std::uint32_t fileVersionLS) {
    return std::to_string(fileVersionMS >> 16) + "." + std::to_string(fileVersionMS & 0xFFFF) + "." +
           std::to_string(fileVersionLS >> 16) + " (Build: " + std::to_string(fileVersionLS & 0xFFFF) + ")";
}

namespace {

// Reads `size` bytes at `offset`; nullopt when the file is shorter.
std::optional<std::vector<char>> ReadAt(std::ifstream& file, std::uint64_t offset, std::uint64_t size) {
    if (size > (64u << 20))
        return std::nullopt; // no sane section table or record is this large
    std::vector<char> bytes(size);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file || !file.read(bytes.data(), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

template <typename Ehdr, typename Shdr>
std::optional<TVersionRecord> FindRecord(std::ifstream& file) {
    auto head = ReadAt(file, 0, sizeof(Ehdr));
    if (!head)
        return std::nullopt;
    Ehdr eh;
    std::memcpy(&eh, head->data(), sizeof eh);
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return std::nullopt;
    auto table = ReadAt(file, eh.e_shoff, std::uint64_t(eh.e_shnum) * sizeof(Shdr));
    if (!table)
        return std::nullopt;
    std::vector<Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), table->data(), table->size());
    const Shdr& names = sections[eh.e_shstrndx];
    auto strings = ReadAt(file, names.sh_offset, names.sh_size);
    if (!strings)
        return std::nullopt;
    for (const Shdr& s : sections) {
        if (s.sh_name >= strings->size() || s.sh_type == SHT_NOBITS)
            continue;
        const char* name = strings->data() + s.sh_name;
        if (std::strncmp(name, kVersionSection, strings->size() - s.sh_name) != 0)
            continue;
        if (s.sh_size < sizeof(TVersionRecord))
            return std::nullopt;
        auto bytes = ReadAt(file, s.sh_offset, sizeof(TVersionRecord));
        if (!bytes)
            return std::nullopt;
        TVersionRecord record;
        std::memcpy(&record, bytes->data(), sizeof record);
        if (std::memcmp(record.Tag, kVersionTag, sizeof kVersionTag) != 0)
            return std::nullopt;
        return record;
    }
    return std::nullopt;
}

} // namespace

std::string FileVersionText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::optional<TVersionRecord> record;
    unsigned char ident[EI_NIDENT] = {};
    if (file && file.read(reinterpret_cast<char*>(ident), EI_NIDENT) &&
        std::memcmp(ident, ELFMAG, SELFMAG) == 0 && ident[EI_DATA] == ELFDATA2LSB) {
        if (ident[EI_CLASS] == ELFCLASS64)
            record = FindRecord<Elf64_Ehdr, Elf64_Shdr>(file);
        else if (ident[EI_CLASS] == ELFCLASS32)
            record = FindRecord<Elf32_Ehdr, Elf32_Shdr>(file);
    }
    if (!record)
        throw std::runtime_error("Can't get file version information for " + path);
    return VersionText(record->FileVersionMS, record->FileVersionLS);
}

} // namespace ui
