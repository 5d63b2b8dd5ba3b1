#pragma once
// The device text encoding: how the 8-bit texts of a parameter set (names, values, labels, descriptions) are
// shown as characters, and how typed characters become bytes again. The model, the image files and the wire
// hold bytes only; the window, the command line and verify's difference lines pass what they show and what
// the operator types through one TTextCodec. Shown text is UTF-8.
//
// Built over the system's iconv: the 256 characters of a single-byte code page are asked of iconv once per
// process; typed text is encoded by iconv, which refuses what the code page cannot hold (nothing is ever
// replaced by "?").
//
// The default encoding keeps the tool's first rule: a text that is valid UTF-8 is UTF-8, any other text is
// Latin-1 (ISO-8859-1), decided per text.

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace model {

enum class TTextEncoding {
    Utf8OrLatin1, // the default
    Utf8,
    Windows1250,
    Windows1251,
    Windows1252,
    Iso8859_1,
    Iso8859_2,
    Iso8859_5,
    Iso8859_15,
    Koi8R,
    Koi8U,
    Cp866,
};

struct TTextEncodingInfo {
    TTextEncoding Encoding;
    const char* Name;    // stored in serial.ini and taken by vantrel-cli --encoding, e.g. "Windows-1251"
    const char* Caption; // offered in the Preferences dialog
    const char* Iconv;   // the code page's iconv name; nullptr for the default
};

// Every encoding offered, the default first.
std::span<const TTextEncodingInfo> TextEncodings();
const TTextEncodingInfo& TextEncodingInfo(TTextEncoding encoding);
// The encoding whose Name or Caption equals `text` without regard to ASCII case; nullopt when none does.
std::optional<TTextEncoding> FindTextEncoding(const std::string& text);
// "UTF-8/Latin-1, UTF-8, Windows-1250, ...": the names, for a usage message.
std::string TextEncodingNames();

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool IsValidUtf8(const std::string& bytes);

// A typed character that the encoding cannot hold, or typed text that is no valid UTF-8.
class ETextEncoding : public std::runtime_error {
public:
    ETextEncoding(const std::string& message, std::string character, std::string encoding)
        : std::runtime_error(message), Character(std::move(character)), Encoding(std::move(encoding)) {}
    std::string Character; // the refused character as UTF-8 (empty for invalid UTF-8)
    std::string Encoding;  // the name of the code page that refused it
};

// One character of a decoded text and the bytes it came from.
struct TTextUnit {
    char32_t Char;      // U+FFFD for bytes the encoding does not define
    bool Defined;       // false: the bytes are no character of the encoding
    std::size_t Offset; // first byte in the text
    std::size_t Length; // number of bytes
};

class TTextCodec {
public:
    explicit TTextCodec(TTextEncoding encoding = TTextEncoding::Utf8OrLatin1);

    TTextEncoding Encoding() const { return Encoding_; }
    const char* Name() const { return TextEncodingInfo(Encoding_).Name; }

    // The characters of `bytes`. Bytes the encoding does not define become U+FFFD, one unit per byte.
    std::vector<TTextUnit> Units(const std::string& bytes) const;
    // `bytes` as UTF-8 for showing; undefined bytes show as U+FFFD.
    std::string Decode(const std::string& bytes) const;
    // UTF-8 `text` in the device's bytes. Throws ETextEncoding for a character the encoding cannot hold (the
    // first one) and for text that is no valid UTF-8. The default encoding writes UTF-8.
    std::string Encode(const std::string& text) const;
    // The bytes of an edit that turned the shown form of `oldBytes` into `text`: the characters that the edit
    // left at the start and at the end keep their bytes exactly (also bytes shown as U+FFFD); only those in
    // between are encoded. An unchanged text gives `oldBytes` back. With the default encoding the new
    // characters are encoded as the old text was shown: Latin-1 when it is no valid UTF-8, else UTF-8.
    // Throws as Encode.
    std::string EncodeEdit(const std::string& oldBytes, const std::string& text) const;

private:
    TTextEncoding Encoding_;
};

// The codec of the default encoding, made once: for texts that come with no encoding of their own (paths, the
// texts of a record, the tool's own texts in the window, the map's names as the notes spell them).
const TTextCodec& DefaultCodec();
// `bytes` as the default encoding shows them: valid UTF-8 as it stands, any other text read as Latin-1.
inline std::string TextToUtf8(const std::string& bytes) {
    return DefaultCodec().Decode(bytes);
}

// "Name" of a parameter with a refused character, as the window and the command line report it: which
// character, which encoding, which parameter, and that the value was kept.
std::string RefusedTextMessage(const ETextEncoding& refused, const std::string& shownName);

} // namespace model
