#include "FuzzCommon.h"

#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fuzz {

const std::string& ScratchDir() {
    // Made once per process and removed at its exit.
    static const std::string dir = [] {
        static const testsupport::TTempDir folder("vantrel-fuzz");
        std::filesystem::create_directories(folder.Path() + "/app/Device");
        std::filesystem::create_directories(folder.Path() + "/app/Binimg");
        return folder.Path();
    }();
    return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        Fail("cannot write the fuzz input to " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        std::string line = bytes.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = lf + 1;
    }
    return lines;
}

namespace {

bool SameParams(const std::vector<model::TParam>& a, const std::vector<model::TParam>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto &x = a[k], &y = b[k];
        if (x.Name != y.Name || x.TypeCode != y.TypeCode || x.Length != y.Length ||
            x.TableMode != y.TableMode || x.Description != y.Description || x.Value != y.Value ||
            x.Address != y.Address)
            return false;
    }
    return true;
}

bool SameFiles(const std::vector<model::TUFile>& a, const std::vector<model::TUFile>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto &x = a[k], &y = b[k];
        if (x.Name != y.Name || x.TypeCode != y.TypeCode || x.Offset != y.Offset || x.MaxLen != y.MaxLen ||
            x.Description != y.Description || x.Path != y.Path || x.Address != y.Address)
            return false;
    }
    return true;
}

bool SamePage(const model::TPageList& a, const model::TPageList& b) {
    if (a.Count() != b.Count())
        return false;
    for (std::size_t k = 0; k < a.Count(); ++k)
        if (a.Row(k).Name != b.Row(k).Name || a.Row(k).Text != b.Row(k).Text)
            return false;
    return true;
}

template <class L>
bool RowsCarryNames(const L& list, const model::TPageList& page) {
    if (list.size() != page.Count())
        return false;
    for (std::size_t k = 0; k < list.size(); ++k)
        if (page.Row(k).Name != list[k].Name)
            return false;
    return true;
}

} // namespace

bool SameDescription(const model::TSession& a, const model::TSession& b) {
    const auto &d = a.Device, &e = b.Device;
    return d.Name == e.Name && d.HW == e.HW && d.SW == e.SW && d.Description == e.Description &&
           d.MapFile == e.MapFile && d.DefFile == e.DefFile && SameParams(a.Eeprom, b.Eeprom) &&
           SameParams(a.Flash, b.Flash) && SameFiles(a.Files, b.Files) &&
           SamePage(a.EepromPage, b.EepromPage) && SamePage(a.FlashPage, b.FlashPage) &&
           SamePage(a.FilesPage, b.FilesPage) && a.ImageName == b.ImageName;
}

bool PagesMatchLists(const model::TSession& s, std::string* why) {
    if (!RowsCarryNames(s.Eeprom, s.EepromPage)) {
        *why = "EEPROM list and page differ";
        return false;
    }
    if (!RowsCarryNames(s.Flash, s.FlashPage)) {
        *why = "FLASH list and page differ";
        return false;
    }
    if (!RowsCarryNames(s.Files, s.FilesPage)) {
        *why = "user file list and page differ";
        return false;
    }
    for (std::size_t k = 0; k < s.Files.size(); ++k)
        if (s.FilesPage.Row(k).Text != s.Files[k].Path) {
            *why = "a user file row does not show its Path";
            return false;
        }
    return true;
}

model::TSession FreshSession() {
    model::TSession s;
    s.SetAppDir(ScratchDir() + "/app");
    return s;
}

} // namespace fuzz
