#include "serial/IniFile.h"

#include "fileio/FileIo.h"
#include "fileio/ReplaceFile.h"
#include "serial/ComProperty.h"

#include <cerrno>
#include <charconv>
#include <new>
#include <stdexcept>

namespace serial {

namespace {

constexpr const char* kBlanks = " \t\r";

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// "[name]" -> true and the trimmed name.
bool SectionName(const std::string& body, std::string& name) {
    const std::string line = Trim(body);
    if (line.size() < 2 || line.front() != '[') {
        return false;
    }
    const auto close = line.find(']');
    if (close == std::string::npos) {
        return false;
    }
    name = Trim(line.substr(1, close - 1));
    return true;
}

// "key=value" -> true, the trimmed key and the position of "=". Comments (";", "#") are no entries.
bool EntryKey(const std::string& body, std::string& key, std::size_t& equals) {
    const std::string line = Trim(body);
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') {
        return false;
    }
    equals = body.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    key = Trim(body.substr(0, equals));
    return !key.empty();
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

TIniFile::TIniFile(std::string path) : FFileName(std::move(path)) {
    // No file reads as an empty one; anything else that is not a readable regular file of a sane size is an
    // error naming the path and the reason (a FIFO or /dev/zero must not stall or fill the memory).
    bool missing = false;
    std::string text;
    try {
        text = fileio::ReadInputFile(FFileName, fileio::kMaxInputFileSize, &missing);
    } catch (const std::bad_alloc&) {
        throw fileio::EFileError("Out of memory while reading \"" + FFileName + "\"");
    }
    if (missing) {
        return;
    }

    std::size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        FBom = text.substr(0, 3);
        start = 3;
    }
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        TLine line;
        if (lf == std::string::npos) {
            line.Body = text.substr(start);
            start = text.size();
        } else {
            line.Body = text.substr(start, lf - start);
            line.Ending = "\n";
            if (!line.Body.empty() && line.Body.back() == '\r') {
                line.Body.pop_back();
                line.Ending = "\r\n";
            }
            start = lf + 1;
        }
        FLines.push_back(std::move(line));
    }
}

int TIniFile::FindSection(const std::string& section) const {
    std::string name;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (SectionName(FLines[i].Body, name) && SameText(name, section)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int TIniFile::SectionEnd(int sectionLine) const {
    std::string name;
    for (std::size_t i = static_cast<std::size_t>(sectionLine) + 1; i < FLines.size(); ++i) {
        if (SectionName(FLines[i].Body, name)) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(FLines.size());
}

int TIniFile::FindKey(int sectionLine, const std::string& key) const {
    const int end = SectionEnd(sectionLine);
    std::string name;
    std::size_t equals = 0;
    for (int i = sectionLine + 1; i < end; ++i) {
        if (EntryKey(FLines[static_cast<std::size_t>(i)].Body, name, equals) && SameText(name, key)) {
            return i;
        }
    }
    return -1;
}

bool TIniFile::SectionExists(const std::string& section) const {
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    const int sectionLine = FindSection(section);
    return sectionLine >= 0 && FindKey(sectionLine, key) >= 0;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    const int sectionLine = FindSection(section);
    if (sectionLine < 0) {
        return def;
    }
    const int line = FindKey(sectionLine, key);
    if (line < 0) {
        return def;
    }
    const std::string& body = FLines[static_cast<std::size_t>(line)].Body;
    return Trim(body.substr(body.find('=') + 1));
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    const std::string text = ReadString(section, key, std::string());
    if (text.empty()) {
        return def;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') {
        ++first; // from_chars takes no plus sign
    }
    int value = 0;
    const auto [end, err] = std::from_chars(first, last, value);
    return err == std::errc() && end == last && first != last ? value : def;
}

std::string TIniFile::NewLineEnding() const {
    return !FLines.empty() && !FLines.front().Ending.empty() ? FLines.front().Ending : std::string("\r\n");
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // A CR inside a value is kept (the reader splits lines at LF only), so whatever was read can be written.
    if (HasLineBreak(section) || HasLineBreak(key) || value.find('\n') != std::string::npos ||
        section.find(']') != std::string::npos || key.find('=') != std::string::npos || key.empty() ||
        Trim(key) != key || Trim(section) != section) {
        throw std::invalid_argument("Cannot store \"" + key + "\" in section \"" + section + "\"");
    }
    const std::string ending = NewLineEnding();
    int sectionLine = FindSection(section);
    if (sectionLine >= 0) {
        const int line = FindKey(sectionLine, key);
        if (line >= 0) {
            // The key keeps its spelling and the blanks around "="; only the value is new.
            std::string& body = FLines[static_cast<std::size_t>(line)].Body;
            auto valueStart = body.find('=') + 1;
            while (valueStart < body.size() && (body[valueStart] == ' ' || body[valueStart] == '\t')) {
                ++valueStart;
            }
            body = body.substr(0, valueStart) + value;
            return;
        }
        // After the section's last non-blank line, so blank lines before the next section stay where they
        // are.
        int after = SectionEnd(sectionLine) - 1;
        while (after > sectionLine && Trim(FLines[static_cast<std::size_t>(after)].Body).empty()) {
            --after;
        }
        if (FLines[static_cast<std::size_t>(after)].Ending.empty()) {
            FLines[static_cast<std::size_t>(after)].Ending = ending;
        }
        FLines.insert(FLines.begin() + after + 1, TLine{key + "=" + value, ending});
        return;
    }
    if (!FLines.empty()) {
        if (FLines.back().Ending.empty()) {
            FLines.back().Ending = ending;
        }
        if (!Trim(FLines.back().Body).empty()) {
            FLines.push_back(TLine{std::string(), ending});
        }
    }
    FLines.push_back(TLine{"[" + section + "]", ending});
    FLines.push_back(TLine{key + "=" + value, ending});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

std::string TIniFile::Text() const {
    std::string text = FBom;
    for (const TLine& line : FLines) {
        text += line.Body;
        text += line.Ending;
    }
    return text;
}

void TIniFile::UpdateFile() const {
    fileio::ReplaceFileWith(FFileName, Text());
}

} // namespace serial
