#include "Csv.h"

namespace model {

namespace {

class TCsvReader {
public:
    explicit TCsvReader(const std::string& text) : Text_(text) {
        if (Text_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            Pos_ = 3;
    }

    std::vector<TCsvRecord> ReadAll() {
        std::vector<TCsvRecord> records;
        while (!AtEnd()) {
            if (AtLineEnd()) {
                SkipLineEnd();
                continue;
            }
            records.push_back(ReadRecord());
        }
        return records;
    }

private:
    bool AtEnd() const { return Pos_ >= Text_.size(); }
    char Peek() const { return Text_[Pos_]; }
    bool AtLineEnd() const {
        return !AtEnd() &&
               (Peek() == '\n' || (Peek() == '\r' && Pos_ + 1 < Text_.size() && Text_[Pos_ + 1] == '\n'));
    }
    void SkipLineEnd() {
        if (Peek() == '\r')
            ++Pos_;
        ++Pos_;
        ++Line_;
    }

    TCsvRecord ReadRecord() {
        TCsvRecord record;
        record.Line = Line_;
        for (;;) {
            TCsvCell cell;
            cell.Line = Line_;
            cell.Column = static_cast<int>(record.Cells.size()) + 1;
            if (!AtEnd() && Peek() == '"')
                ReadQuoted(cell);
            else
                ReadPlain(cell);
            record.Cells.push_back(std::move(cell));
            if (AtEnd())
                return record;
            if (AtLineEnd()) {
                SkipLineEnd();
                return record;
            }
            // ReadQuoted and ReadPlain stop only at a comma, a line end or the end of the text.
            ++Pos_;
        }
    }

    void ReadPlain(TCsvCell& cell) {
        while (!AtEnd() && Peek() != ',' && !AtLineEnd()) {
            if (Peek() == '"')
                throw ECsv("a quote inside an unquoted field (quote the whole field and double the quote)",
                           Line_, cell.Column);
            if (Peek() == '\r' || Peek() == '\n')
                throw ECsv("a CR that is not followed by LF", Line_, cell.Column);
            cell.Text += Peek();
            ++Pos_;
        }
    }

    void ReadQuoted(TCsvCell& cell) {
        ++Pos_; // the opening quote
        for (;;) {
            if (AtEnd())
                throw ECsv("a quoted field that is never closed", cell.Line, cell.Column);
            const char c = Peek();
            ++Pos_;
            if (c == '"') {
                if (!AtEnd() && Peek() == '"') {
                    cell.Text += '"';
                    ++Pos_;
                    continue;
                }
                break;
            }
            if (c == '\n')
                ++Line_;
            cell.Text += c;
        }
        if (!AtEnd() && Peek() != ',' && !AtLineEnd())
            throw ECsv("text after the closing quote of a field", Line_, cell.Column);
    }

    const std::string& Text_;
    std::size_t Pos_ = 0;
    int Line_ = 1;
};

} // namespace

std::vector<TCsvRecord> ReadCsv(const std::string& text) {
    return TCsvReader(text).ReadAll();
}

std::string CsvField(const std::string& text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '#' ||
                                          text.back() == ' ' || text.back() == '\t'));
    if (!quote)
        return text;
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

} // namespace model
