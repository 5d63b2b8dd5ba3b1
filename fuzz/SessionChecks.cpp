#include "SessionChecks.h"

#include "FuzzCommon.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Lines.h"

#include <filesystem>

namespace fuzz {

namespace {

const char* kSampleMap = "TEQ DEVICE MAP FILE\r\nModel A\r\n1.0\r\n2.3\r\nExample controller\r\n<EEPROM>\r\n"
                         "Volume|16|i|31||Speaker volume\r\nLanguage|20|b|1|T|Menu language\r\n</EEPROM>\r\n"
                         "<FLASH>\r\nMelody#1|0|s|0|M|First melody\r\n</FLASH>\r\n<FILES>\r\n"
                         "Welcome|4096|WAV|0|65536|Welcome message\r\n</FILES>\r\n<TABLE Language>\r\n"
                         "English|0\r\nGerman|1\r\n</TABLE>\r\n";

void CheckParams(const std::vector<model::TParam>& list, const model::TPageList& page,
                 const std::vector<std::string>& entries, const std::vector<std::string>* img,
                 std::size_t& pos, const char* what) {
    Check(list.size() == entries.size() && page.Count() == entries.size(), std::string(what) + " count");
    auto next = [&]() -> std::string {
        if (!img)
            return std::string();
        std::string t = pos < img->size() ? (*img)[pos] : std::string();
        ++pos;
        return t;
    };
    for (std::size_t k = 0; k < entries.size(); ++k) {
        auto f = RefCut(entries[k]);
        const model::TParam& p = list[k];
        Check(p.Name == f[0] && p.Address == f[1] && p.TypeCode == f[2] && p.Length == f[3] &&
                  p.TableMode == f[4] && p.Description == f[5],
              std::string(what) + " entry fields differ from the cut");
        Check(page.Row(k).Name == p.Name, std::string(what) + " row name");
        std::string text = next();
        std::string value = RefIsTable(f[4]) ? next() : std::string();
        Check(page.Row(k).Text == text, std::string(what) + " display text");
        Check(p.Value == value, std::string(what) + " Value");
    }
}

} // namespace

model::TSession SessionWithSample() {
    model::TSession s = FreshSession();
    const std::string path = s.DeviceDir + "sample.map";
    static bool written = false;
    if (!written) {
        WriteFile(path, kSampleMap);
        written = true;
    }
    if (model::ReadDeviceMap(s, path, model::TMapMode::New, [](const std::string&) {}) !=
        model::TReadResult::Loaded)
        Fail("the sample map does not load");
    s.EepromPage.SetRowText(0, "20");
    return s;
}

std::size_t CheckLoadedLike(const model::TSession& s, const TRefMap& ref, const std::string& mapPath,
                            const std::string& imageName, const std::vector<std::string>* img) {
    Check(s.Device.Name == ref.Identity[0] && s.Device.HW == ref.Identity[1] &&
              s.Device.SW == ref.Identity[2] && s.Device.Description == ref.Identity[3],
          "identity lines");
    Check(s.Device.MapFile == mapPath && s.Device.DefFile == model::ChangeFileExt(mapPath, ".def"),
          "MapFile");
    Check(s.ImageName == imageName, "ImageName");
    std::string why;
    Check(PagesMatchLists(s, &why), why);
    std::size_t pos = 0;
    CheckParams(s.Eeprom, s.EepromPage, ref.Eeprom, img, pos, "EEPROM");
    CheckParams(s.Flash, s.FlashPage, ref.Flash, img, pos, "FLASH");
    Check(s.Files.size() == ref.Files.size(), "user file count");
    for (std::size_t k = 0; k < ref.Files.size(); ++k) {
        auto f = RefCut(ref.Files[k]);
        const model::TUFile& u = s.Files[k];
        Check(u.Name == f[0] && u.Address == f[1] && u.TypeCode == f[2] && u.Offset == f[3] &&
                  u.MaxLen == f[4] && u.Description == f[5],
              "user file fields differ from the cut");
        std::string path = img && pos < img->size() ? (*img)[pos] : std::string();
        ++pos;
        Check(u.Path == path, "user file Path");
    }
    return pos;
}

void FillValuesFrom(model::TSession& s, const std::string& seed) {
    std::size_t at = 0;
    auto piece = [&]() {
        if (seed.empty())
            return std::string();
        std::size_t len = static_cast<unsigned char>(seed[at % seed.size()]) % 7;
        std::string text;
        for (std::size_t k = 0; k < len; ++k)
            text.push_back(seed[(at + 1 + k) % seed.size()]);
        at += len + 1;
        return text;
    };
    for (std::size_t k = 0; k < s.EepromPage.Count(); ++k)
        s.EepromPage.SetRowText(k, piece());
    for (auto& p : s.Eeprom)
        if (model::IsTableParam(p))
            p.Value = piece();
    for (std::size_t k = 0; k < s.FlashPage.Count(); ++k)
        s.FlashPage.SetRowText(k, piece());
    for (auto& p : s.Flash)
        if (model::IsTableParam(p))
            p.Value = piece();
    for (std::size_t k = 0; k < s.Files.size(); ++k) {
        s.Files[k].Path = piece();
        s.FilesPage.SetRowText(k, s.Files[k].Path);
    }
}

void CheckImageRoundTrip(const model::TSession& s) {
    // What the writer must store: per row the display text found by the row's name (the first row of that
    // name counts), the Value of a table parameter, then the paths.
    std::vector<std::string> expected;
    bool hasLineBreak = false;
    auto add = [&](const std::string& t) {
        hasLineBreak |= t.find('\n') != std::string::npos;
        expected.push_back(t);
    };
    auto params = [&](const std::vector<model::TParam>& list, const model::TPageList& page) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            add(page.GetText(page.Row(k).Name));
            if (model::IsTableParam(list[k]))
                add(list[k].Value);
        }
    };
    params(s.Eeprom, s.EepromPage);
    params(s.Flash, s.FlashPage);
    for (const auto& f : s.Files)
        add(f.Path);

    const std::string imagePath = s.ImageDir + "rt.bin";
    std::filesystem::remove(imagePath);
    bool failed = false;
    try {
        model::WriteImage(s, imagePath, [](const std::string&) {});
    } catch (const model::EFileError&) {
        failed = true;
    }
    Check(failed == hasLineBreak, failed ? "the image write failed without a line break in any text"
                                         : "a text with a line break was written");
    if (failed) {
        Check(!std::filesystem::exists(imagePath), "a refused write left a file");
        for (const auto& e : std::filesystem::directory_iterator(s.ImageDir))
            Fail("a refused write left " + e.path().string());
        return;
    }
    for (const auto& e : std::filesystem::directory_iterator(s.ImageDir))
        Check(e.path().string() == imagePath, "the write left a stray file " + e.path().string());

    const std::vector<std::string> lines = SplitLines(ReadFile(imagePath));
    Check(lines.size() == expected.size() + 2 && lines[0] == "TEQ DEVICE IMAGE FILE" &&
              lines[1] == model::FileNameOf(s.Device.MapFile),
          "image head or length");
    for (std::size_t k = 0; k < expected.size(); ++k)
        Check(lines[k + 2] == expected[k], "image line " + std::to_string(k + 3));

    // Reading it back needs the map beside the image's other maps, under the name the image records.
    if (s.Device.MapFile != s.DeviceDir + model::FileNameOf(s.Device.MapFile))
        return;
    model::TSession back = FreshSession();
    auto result = model::ReadImage(back, imagePath, [](const std::string&) {});
    Check(result == model::TReadResult::Loaded, "the written image does not read back");
    std::size_t pos = 0;
    auto compare = [&](const std::vector<model::TParam>& list, const model::TPageList& page,
                       const char* what) {
        Check(list.size() == page.Count(), std::string(what) + " read back: list and page differ");
        for (std::size_t k = 0; k < list.size(); ++k) {
            Check(page.Row(k).Text == expected[pos++], std::string(what) + " display text read back differs");
            if (model::IsTableParam(list[k]))
                Check(list[k].Value == expected[pos++], std::string(what) + " Value read back differs");
            else
                Check(list[k].Value.empty(), std::string(what) + " plain Value read back not empty");
        }
    };
    compare(back.Eeprom, back.EepromPage, "EEPROM");
    compare(back.Flash, back.FlashPage, "FLASH");
    Check(back.Files.size() == s.Files.size(), "user files read back");
    for (const auto& f : back.Files)
        Check(f.Path == expected[pos++], "user file Path read back differs");
    std::filesystem::remove(imagePath);
}

} // namespace fuzz

namespace fuzz {

void CheckOpen(const std::string& imageBytes) {
    model::TSession session = SessionWithSample();
    const model::TSession before = session;
    const std::string imagePath = ScratchDir() + "/in.bin";
    WriteFile(imagePath, imageBytes);

    const std::vector<std::string> img = SplitLines(imageBytes);
    const std::string mapName = img.size() > 1 ? img[1] : std::string();
    const bool bare = !mapName.empty() && mapName != "." && mapName != ".." &&
                      mapName.find('/') == std::string::npos && mapName.find('\0') == std::string::npos;
    const std::string mapPath = session.DeviceDir + mapName;
    std::error_code error; // a name too long for the file system is an error, not an exception
    const bool mapExists = bare && std::filesystem::is_regular_file(mapPath, error);

    std::vector<std::string> log, notes;
    enum { Loaded, BadHeader, MapError, FileError } outcome = Loaded;
    try {
        if (model::ReadImage(
                session, imagePath, [&](const std::string& l) { log.push_back(l); },
                [&](const std::string& l) { notes.push_back(l); }) == model::TReadResult::BadHeader)
            outcome = BadHeader;
    } catch (const model::EMapError&) {
        outcome = MapError;
    } catch (const model::EFileError&) {
        outcome = FileError;
    }

    if (!bare || !mapExists) {
        Check(outcome == (bare ? FileError : MapError), "an image naming no map file is not refused");
        Check(SameDescription(session, before), "a refused image changed the session");
        return;
    }
    const TRefMap ref = RefReadMap(SplitLines(ReadFile(mapPath)));
    if (ref.Outcome != TRefMap::Loaded) {
        Check(outcome == (ref.Outcome == TRefMap::BadHeader ? BadHeader : MapError),
              "Open outcome differs from the reference");
        Check(SameDescription(session, before), "a failed Open changed the session");
        return;
    }
    Check(outcome == Loaded, "an image of a well-formed map was not loaded");
    const std::vector<std::string> values(img.begin() + 2, img.end());
    const std::size_t needed = CheckLoadedLike(session, ref, mapPath, imagePath, &values);
    // An image with fewer or more value lines than its map's entries take is named in one note, beside the
    // log: Open's log lines stay as they are.
    std::string named;
    if (values.size() < needed)
        named = "The image \"" + imagePath + "\" ends " + std::to_string(needed - values.size()) +
                " lines before its map's entries do: ";
    else if (values.size() > needed)
        named = "The image \"" + imagePath + "\" runs " + std::to_string(values.size() - needed) +
                " lines past its map's entries: ";
    Check(log.size() == 5u && log[0] == "Loading file " + imagePath + "..." &&
              log[1] == "Reading map file: " + mapPath &&
              log[2] == std::to_string(ref.Eeprom.size()) + " EEPROM parameters loaded..." &&
              log[3] == std::to_string(ref.Flash.size()) + " FLASH parameters loaded..." &&
              log[4] == std::to_string(ref.Files.size()) + " USER FILES parameters loaded...",
          "log lines of Open");
    Check(notes.size() == (named.empty() ? 0u : 1u) && (named.empty() || notes[0].rfind(named, 0) == 0),
          "the note of an image that does not fit its map");
    CheckImageRoundTrip(session);
}

} // namespace fuzz
