#pragma once
// Comma-separated values (RFC 4180): the one reader of the production plans and of the value lists by name,
// and the quoting of the value lists' export.
//
// - Fields are separated by ","; a record ends at CR LF or at a bare LF; the last record may lack its line
//   end.
// - A field that starts with a double quote is quoted: up to the closing quote it may hold any bytes, commas
//   and line breaks included, and "" stands for one quote. After the closing quote comes a comma, a line end
//   or the end of the text.
// - An unquoted field holds no quote, CR or LF.
// - A UTF-8 byte order mark at the very start is dropped. Bytes are kept as they are: no encoding is applied.
// - A line with nothing on it (between two line ends, outside quotes) is no record and is skipped.
// Anything else (a quote inside an unquoted field, text after a closing quote, a quote never closed, a CR
// that is not followed by LF outside quotes) is refused with the line and column where it was found.

#include <stdexcept>
#include <string>
#include <vector>

namespace model {

struct TCsvCell {
    std::string Text;
    int Line = 0;   // line of the text (from 1) where the cell starts
    int Column = 0; // the cell's place in its record, from 1
};

struct TCsvRecord {
    int Line = 0; // where the record starts
    std::vector<TCsvCell> Cells;
};

// A text that is no well-formed CSV. what() is the message alone; Line and Column say where.
class ECsv : public std::runtime_error {
public:
    ECsv(const std::string& message, int line, int column)
        : std::runtime_error(message), Line(line), Column(column) {}
    int Line;
    int Column;
};

// Reads every record of `text`. Throws ECsv.
std::vector<TCsvRecord> ReadCsv(const std::string& text);

// `text` as one field: as it stands when it holds no comma, quote, CR or LF and neither starts nor ends with
// a blank (a spreadsheet may trim it) nor starts with
// "#" (a comment line); else quoted, its quotes doubled. ReadCsv gives `text` back.
std::string CsvField(const std::string& text);

} // namespace model
