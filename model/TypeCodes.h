#pragma once
// The parameter type codes (TParam::TypeCode) in one table: which list a code belongs to and how its value
// crosses the wire, and, per wire form, how a value is checked, what the device holds after the upload, how
// it is shown without its padding and how it counts against Length. The uploads and reads of protocol/, the
// verify, the value pages' Param info box and the batch's plan checks all consult it, so a new code of an
// existing form is one entry of the table; a new form is one case in each function below and one write and
// one read sequence in protocol/.
//
// Codes are compared as whole texts, exactly (case-sensitive); a code not in the table is kept and shown,
// but no device command reads or writes it, and the lists skip it.

#include "Records.h"

#include <cstdint>
#include <span>
#include <string>

namespace model {

// The list a code's parameters are sent from; a parameter of a code in the other list is skipped.
enum class TTypeList { Eeprom, Flash };

// How a value crosses the wire.
enum class TWireForm {
    Bytes, // "AT+WR_EEP=" Address "," Length: exactly Length bytes, each echoed; the text cut or padded with
           // zero bytes. Read back as Length bytes.
    Byte,  // "AT+WR_EEP=" Address ",1": one raw byte, the integer's lowest 8 bits. Read back as a byte,
           // shown as its unsigned decimal.
    Int,   // "AT+WR_INT_EEP=" Address "," text: a decimal from 0 to Length, sent as it stands. Read back as a
           // line.
    Text,  // "AT+WR_STR_AT=" Address "," text: one line. Read back as a line.
};

struct TTypeCode {
    const char* Code;
    const char* Caption; // for messages, e.g. "fixed-length text"
    TTypeList List;
    TWireForm Form;
};

// Every code, in the order of the map format's description: "c", "b", "i", "s".
std::span<const TTypeCode> TypeCodes();
// The entry of `code`, or nullptr.
const TTypeCode* FindTypeCode(const std::string& code);
// The entry of the parameter's code when the code belongs to `list`; nullptr when that list skips it.
const TTypeCode* TypeCodeIn(const TParam& param, TTypeList list);

inline constexpr const char* kMsgOutOfRange = "Value out of range!";
inline constexpr const char* kMsgNotInteger = "' is not a valid integer value"; // after "'" + text

// A signed 32-bit decimal: an optional "+" or "-" and at least one digit, nothing else (no blanks), in range.
// Anything else throws std::runtime_error "'" + text + "' is not a valid integer value".
int StrToInt(const std::string& text);

// Byte form: the byte sent for `text`, its integer's lowest 8 bits (300 gives 44, -1 gives 255). Throws as
// StrToInt.
std::uint8_t SentByte(const std::string& text);
// Int form: `text` as an integer within 0 to Length, both ends included. Throws as StrToInt (for the text,
// then for Length) and std::runtime_error "Value out of range!".
int CheckedInt(const TParam& param, const std::string& text);
// Bytes form: the number of bytes sent, Length as an integer (0 or less sends none). Throws as StrToInt.
int SentByteCount(const TParam& param);

// The value the upload puts into the device for the upload text `text`, in the form a read-back returns it:
// Bytes: exactly Length bytes, the text cut or padded with zero bytes (empty for a Length of 0 or less);
// Byte: the low 8 bits of the integer as an unsigned decimal; Int and Text: the text unchanged. Throws the
// failure the upload would raise for a Length or a Byte text that is no integer.
std::string UploadedValue(const TTypeCode& type, const TParam& param, const std::string& text);

// A value without the padding the device keeps: Bytes form: the trailing zero bytes; others: as it is.
std::string WithoutPadding(const TTypeCode& type, std::string value);

// What keeps the upload from sending `text` as it stands, for a check made before any device is touched:
// "" when it goes out whole; else the reason, e.g. "Value out of range! Volume takes 0 to 31, got 32",
// "'loud' is not a valid integer value", "Greeting holds 16 bytes, got 17 ("..."): the rest would be cut
// off", "a value must not hold a line break". Names and texts are the bytes as they are.
std::string PlannedTextProblem(const TTypeCode& type, const TParam& param, const std::string& text);

// Whether a value of this form counts its bytes against Length (Bytes): the Param info box says how many
// bytes the value has and whether all of them are sent.
bool CountsAgainstLength(const TTypeCode& type);

} // namespace model
