#pragma once
// A small INI file reader and writer. Section and key names are found without regard to the case of ASCII
// letters; writing changes only the lines of the values written and keeps every other line byte for byte.
//
// Format: lines end at LF (a CR before it is kept with the line); "[name]" starts a section (blanks around
// the line and the name ignored); "key=value" inside a section is an entry (key and value trimmed of blanks
// and tabs; the first "=" splits). Any other line (comments, garbage, binary bytes, entries before the first
// section) is kept as it is and otherwise ignored. With a name given twice the first one counts. A UTF-8 byte
// order mark at the start of the file is skipped when reading and kept when writing.

#include <string>
#include <vector>

namespace serial {

class TIniFile {
public:
    // Reads the file at `path`; a file that does not exist reads as empty. Throws fileio::EFileError
    // ("Cannot open \"<path>\": <reason>") when an existing file cannot be read, is not a regular file (a
    // folder, a FIFO, a device node) or is larger than fileio::kMaxInputFileSize.
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return FFileName; }

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The value of the key, or `def` when the section or key is missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // The value as a decimal integer (blanks around it allowed); `def` when missing or not a number in range.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;

    // Sets a value in memory: an existing entry keeps its key spelling and its line ending and gets the new
    // value; a missing key is added after the section's last entry; a missing section is added at the end.
    // The value must not contain LF; a CR inside it is kept, blanks and CRs at its ends are lost on reading.
    // Section and key must not contain CR or LF, the key no "=", neither leading or trailing blanks
    // (std::invalid_argument).
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // Writes the lines to the file through fileio::TReplaceFile (a temporary file in the same folder renamed
    // over it; a symbolic link stays and its target is replaced), so that a failure leaves the old file as it
    // was. Throws fileio::EFileError with the path on failure.
    void UpdateFile() const;

    // The file's bytes as they would be written.
    std::string Text() const;

private:
    // A UTF-8 byte order mark that an editor put before the first line: not part of the first line's text
    // (it would hide a first section), written back in front of it.
    std::string FBom;
    struct TLine {
        std::string Body;   // the line without its ending
        std::string Ending; // "\r\n", "\n" or "" (last line without LF)
    };
    int FindSection(const std::string& section) const;
    int FindKey(int sectionLine, const std::string& key) const;
    int SectionEnd(int sectionLine) const;
    std::string NewLineEnding() const;

    std::string FFileName;
    std::vector<TLine> FLines;
};

} // namespace serial
