#pragma once
// One JSON document written as it is made, for every command of vantrel-cli that prints JSON: nothing is
// built in memory but the current block of text, which goes to the stream every 64 KiB, so a set of any
// size costs the same memory. The layout is the one nlohmann::json's dump(2) gives: two spaces per level,
// `"key": value`, members and elements one per line, an empty object or array as `{}` or `[]`, no line end
// after the document. Parsed and dumped again, a document is the same bytes (EscapeWideControls of the dump,
// where a text holds DEL or a C1 control).
//
//   cli::TJsonWriter w(out);
//   w.BeginObject();
//   w.Member("format", 1);
//   w.Key("rows");       // a member whose value is an object or an array
//   w.BeginArray();
//   w.String("a");       // a value with no key before it is an array element
//   w.Null();
//   w.EndArray();
//   w.EndObject();
//   w.Flush();           // or let the writer go out of scope
//
// Texts (keys and strings) must be UTF-8: model::TextToUtf8 makes any bytes so, a device text comes
// through the run's TTextCodec. They are escaped as that library escapes them, `"` and `\`, the C0 control
// characters (\b \f \n \r \t by name, the others as \u00xx), and beyond it DEL and the C1 controls (U+0080 to
// U+009F) as \u007f, \u0080 ... \u009f, so that no JSON text of the tool puts a control into a terminal;
// everything else as it is. Calls must nest as JSON nests; the writer does not check them. Stream errors are
// left in the stream's state.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace cli {

// A document that nlohmann::json's dump gave (valid UTF-8) with DEL and the C1 controls escaped as
// TJsonWriter escapes them; every other byte stays. Outside its texts a document holds neither, so only texts
// change.
std::string EscapeWideControls(std::string json);

class TJsonWriter {
public:
    explicit TJsonWriter(std::ostream& out) : Out_(out) {}
    ~TJsonWriter() { Flush(); }
    TJsonWriter(const TJsonWriter&) = delete;
    TJsonWriter& operator=(const TJsonWriter&) = delete;

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The key of the object member whose value comes next.
    void Key(std::string_view key);
    // A key escaped once, for a member written many times (a field of every entry of a large set).
    class TKey {
    public:
        explicit TKey(std::string_view key);

    private:
        friend class TJsonWriter;
        std::string Text_; // the quoted key and ": "
    };
    void Key(const TKey& key);

    // Values: a member's after Key, else the next element of the array (or the whole document).
    void String(std::string_view utf8);
    void Number(std::int64_t number);
    void Bool(bool value);
    void Null();

    // A member in one call: Key, then the value.
    void Member(std::string_view key, std::string_view utf8) {
        Key(key);
        String(utf8);
    }
    void Member(const TKey& key, std::string_view utf8) {
        Key(key);
        String(utf8);
    }
    void Member(std::string_view key, const char* utf8) { Member(key, std::string_view(utf8)); }
    void Member(std::string_view key, const std::string& utf8) { Member(key, std::string_view(utf8)); }
    void Member(std::string_view key, std::int64_t number) {
        Key(key);
        Number(number);
    }
    void Member(std::string_view key, int number) { Member(key, static_cast<std::int64_t>(number)); }
    void Member(std::string_view key, bool value) {
        Key(key);
        Bool(value);
    }

    // Hands what is written so far to the stream.
    void Flush();

private:
    void Open(char bracket);
    void Close(char bracket);
    // Before a value: the line and indent of an array element (nothing after a key or at the top).
    void BeginValue();
    void NextLine();
    // A line end (after "," when `from` is 2, alone when it is 1) and the current level's indent.
    void Indent(std::size_t from);
    void Quoted(std::string_view utf8);
    static char* Escape(char* out, const unsigned char* text, std::size_t& k, std::size_t size);
    void Put(const char* text, std::size_t size);
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    void Put(char c) {
        if (Used_ == kBlock)
            Flush();
        Buffer_[Used_++] = c;
    }

    static constexpr std::size_t kBlock = 64 * 1024;
    std::ostream& Out_;
    std::unique_ptr<char[]> Buffer_ = std::make_unique<char[]>(kBlock);
    std::size_t Used_ = 0;
    int Depth_ = 0;
    bool First_ = true;     // nothing written yet at the current level
    bool AfterKey_ = false; // a key was written, its value comes next
};

} // namespace cli
