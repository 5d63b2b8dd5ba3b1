#pragma once
// Device maps and images as a test writes them, line by line with CR LF after each line as the tool writes
// them: the header, the device's four lines, the EEPROM, FLASH and FILES sections, then the tables. A test
// names only what its case needs; the rest of the file is written the one way. Header-only; included as
// "tests/support/MapBuilder.h".
//
//   const std::string map = testsupport::SampleMap().Eeprom("Code|60|b|1||Raw byte").Text();
//   const std::string image = testsupport::ImageText("unit.map", {"18", "German", "1", "Hello"});

#include "tests/support/TestFiles.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TMapBuilder {
public:
    // The device's lines: name (the identity the device answers), hardware and software versions,
    // description.
    explicit TMapBuilder(std::string name = "X1", std::string hw = "1.0", std::string sw = "2.3",
                         std::string description = "Test unit")
        : Device_{std::move(name), std::move(hw), std::move(sw), std::move(description)} {}

    // An entry line as the map holds it: "Name|Address|Type|Length|Mode|Description" for a parameter,
    // "Name|Address|Type|Offset|MaxLen|Description" for a user file; appended to its section.
    TMapBuilder& Eeprom(std::string entry) { return Add(Eeprom_, std::move(entry)); }
    TMapBuilder& Flash(std::string entry) { return Add(Flash_, std::move(entry)); }
    TMapBuilder& File(std::string entry) { return Add(Files_, std::move(entry)); }
    // A table after the sections: "<TABLE name>", its "Label|Value" rows, "</TABLE>".
    TMapBuilder& Table(const std::string& name, std::initializer_list<std::string> rows) {
        Tables_.emplace_back(name, std::vector<std::string>(rows));
        return *this;
    }
    // Lines after the tables as they stand (a fault the test wants in the file).
    TMapBuilder& Tail(std::string line) { return Add(Tail_, std::move(line)); }

    std::string Text() const {
        std::string text;
        const auto line = [&text](const std::string& l) { text += l + "\r\n"; };
        line("TEQ DEVICE MAP FILE");
        for (const std::string& l : Device_)
            line(l);
        const std::pair<const char*, const std::vector<std::string>*> sections[] = {
            {"EEPROM", &Eeprom_}, {"FLASH", &Flash_}, {"FILES", &Files_}};
        for (const auto& [name, entries] : sections) {
            line(std::string("<") + name + ">");
            for (const std::string& e : *entries)
                line(e);
            line(std::string("</") + name + ">");
        }
        for (const auto& [name, rows] : Tables_) {
            line("<TABLE " + name + ">");
            for (const std::string& r : rows)
                line(r);
            line("</TABLE>");
        }
        for (const std::string& l : Tail_)
            line(l);
        return text;
    }
    // Writes the map to `path` (the folder must exist); returns `path`.
    std::string Write(const std::string& path) const {
        WriteFile(path, Text());
        return path;
    }

private:
    TMapBuilder& Add(std::vector<std::string>& lines, std::string line) {
        lines.push_back(std::move(line));
        return *this;
    }

    std::vector<std::string> Device_;
    std::vector<std::string> Eeprom_, Flash_, Files_, Tail_;
    std::vector<std::pair<std::string, std::vector<std::string>>> Tables_;
};

// The sample map of the tests: a plain number, a table byte and a text in the EEPROM, a melody in the FLASH,
// one user file, and both tables. Tests add their own entries after these.
inline TMapBuilder SampleMap(std::string name = "X1") {
    TMapBuilder map(std::move(name));
    map.Eeprom("Volume|16|i|31||Speaker volume")
        .Eeprom("Language|20|b|1|T|Menu language")
        .Eeprom("Greeting|32|c|16||Start text")
        .Flash("Melody#1|0|s|0|M|First melody")
        .File("Welcome|4096|WAV|0|65536|Welcome message")
        .Table("Language", {"English|0", "German|1"})
        .Table("Melody", {"Bells|1", "Chimes|2"});
    return map;
}

// An image of the map named `mapName`: the header, the map's name, then `lines` (each value in map order; a
// table parameter as its label and its value, a user file as its path).
inline std::string ImageText(const std::string& mapName, std::initializer_list<std::string> lines) {
    std::string text = "TEQ DEVICE IMAGE FILE\r\n" + mapName + "\r\n";
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

} // namespace testsupport
