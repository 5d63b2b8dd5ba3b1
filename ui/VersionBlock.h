#pragma once
// The version record of an executable: a small block in its own ELF section, which FileVersionText finds by
// reading the section table of the file on disk (the running image is never consulted).

#include <cstdint>

namespace ui {

// Name of the ELF section that holds the record.
inline constexpr const char* kVersionSection = ".teq_version";
// The record starts with this tag so that a section of the same name but other content is refused.
inline constexpr char kVersionTag[8] = {'T', 'E', 'Q', 'V', 'E', 'R', '1', '\0'};

// The fixed file-version part: major << 16 | minor, release << 16 | build, as two 32-bit numbers.
struct TVersionRecord {
    char Tag[8];
    std::uint32_t FileVersionMS;
    std::uint32_t FileVersionLS;
};

constexpr TVersionRecord MakeVersionRecord(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                                           std::uint16_t build) {
    return TVersionRecord{{'T', 'E', 'Q', 'V', 'E', 'R', '1', '\0'},
                          std::uint32_t(major) << 16 | minor,
                          std::uint32_t(release) << 16 | build};
}

} // namespace ui

// Places one version record into the executable being linked; use it in exactly one source file of the
// executable. `used` keeps the otherwise unreferenced object, and the section attribute gives it its name.
#define VANTREL_VERSION_RECORD(major, minor, release, build)                                                 \
    extern "C" {                                                                                             \
    [[gnu::used, gnu::section(".teq_version")]] const ::ui::TVersionRecord vantrel_version_record =          \
        ::ui::MakeVersionRecord(major, minor, release, build);                                               \
    }
