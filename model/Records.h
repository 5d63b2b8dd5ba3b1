#pragma once
// The records of a device description. Every field is an 8-bit byte string, empty when not set; numbers stay
// the text that the map, the image, the device or the operator gave and are converted only where they are
// used.

#include <string>

namespace model {

// The parameter type codes of a map entry (TParam::TypeCode). Any other code is kept and shown, but no
// device command reads or writes it.
inline constexpr const char* kTypeBytes = "c";  // EEPROM text of Length bytes, zero-padded
inline constexpr const char* kTypeByte = "b";   // EEPROM byte, an integer taken modulo 256
inline constexpr const char* kTypeInt = "i";    // EEPROM integer from 0 to Length
inline constexpr const char* kTypeString = "s"; // FLASH string

// One EEPROM or FLASH parameter (fields in the order of the map entry's description).
struct TParam {
    std::string Name;        // entry field 1; key of the parameter's page row
    std::string TypeCode;    // field 3: one of the type codes above
    std::string Length;      // field 4: byte count ("c") or largest value ("i"), decimal text
    std::string TableMode;   // field 5: "T", "M" or anything else (plain parameter)
    std::string Description; // field 6, the rest of the line
    std::string Value;       // stored value: not in the map
    std::string Address;     // field 2: put verbatim into device commands
};

// One user file slot of the device.
struct TUFile {
    std::string Name;        // field 1
    std::string TypeCode;    // field 3, e.g. "WAV"
    std::string Offset;      // field 4: leading bytes of the local file that the upload skips
    std::string MaxLen;      // field 5: largest number of bytes uploaded
    std::string Description; // field 6
    std::string Path;        // assigned local file, also the row's display text: not in the map
    std::string Address;     // field 2
};

// A text field of a map entry: its name in the documents that show it (show --json) and where the record
// holds it.
template <class TRecord>
struct TEntryField {
    const char* Name;
    std::string TRecord::*Member;
};
// The six fields of an EEPROM or FLASH parameter's map entry, in the entry's order.
inline constexpr TEntryField<TParam> kParamEntryFields[] = {
    {"name", &TParam::Name},     {"address", &TParam::Address},     {"typeCode", &TParam::TypeCode},
    {"length", &TParam::Length}, {"tableMode", &TParam::TableMode}, {"description", &TParam::Description},
};
// The six fields of a user file slot's map entry, in the entry's order.
inline constexpr TEntryField<TUFile> kFileEntryFields[] = {
    {"name", &TUFile::Name},     {"address", &TUFile::Address}, {"typeCode", &TUFile::TypeCode},
    {"offset", &TUFile::Offset}, {"maxLen", &TUFile::MaxLen},   {"description", &TUFile::Description},
};

// One row of a value table.
struct TParTable {
    std::string Label; // what the operator sees
    std::string Value; // what is stored and sent
};

// The identity of a device model.
struct TDevice {
    std::string Name;        // map line 2; compared with the connected device's identity
    std::string HW;          // map line 3
    std::string SW;          // map line 4
    std::string Description; // map line 5
    std::string MapFile;     // full path of the map the description was read from
    std::string DefFile;     // MapFile with its extension replaced by ".def"; nothing reads it
};

// A table parameter takes its value from a value table: TableMode is exactly "T" or "M".
bool IsTableParam(const TParam& param);

} // namespace model
