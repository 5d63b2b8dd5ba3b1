#pragma once
// The words that name what an upload sends, in one table: the command line's (upload WHAT), a batch run's
// (--upload WHAT), the station dialog's choices and every usage text that lists them.

#include "protocol/Verify.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace protocol {

struct TUploadWord {
    TUploadWhat What;
    const char* Word;  // as the command line and a batch run name it: "eeprom"
    const char* Sends; // what it sends, as the station dialog and the batch's help tell it: "EEPROM"
};

// In the order of TUploadWhat, which is the order the command line lists them in.
inline constexpr TUploadWord kUploadWords[] = {
    {TUploadWhat::Eeprom, "eeprom", "EEPROM"},
    {TUploadWhat::Flash, "flash", "FLASH"},
    {TUploadWhat::Files, "files", "user files"},
    {TUploadWhat::All, "all", "EEPROM, FLASH, user files"},
};

// Every upload of one device: eeprom, flash, files, all.
inline constexpr TUploadWhat kEveryUpload[] = {TUploadWhat::Eeprom, TUploadWhat::Flash, TUploadWhat::Files,
                                               TUploadWhat::All};
// The uploads of a run of units (a batch run, the station), its default first: all, eeprom, flash; user files
// alone are no unit's upload. Also the order of the station dialog's choices.
inline constexpr TUploadWhat kRunUploads[] = {TUploadWhat::All, TUploadWhat::Eeprom, TUploadWhat::Flash};

const TUploadWord& UploadWordOf(TUploadWhat what);
inline const char* UploadWord(TUploadWhat what) {
    return UploadWordOf(what).Word;
}

// The upload among `among` that `word` names, exactly so (the words are lower case); nullopt for none.
std::optional<TUploadWhat> FindUploadWord(std::string_view word,
                                          std::span<const TUploadWhat> among = kEveryUpload);

// The words of `whats` in that order, joined by `between` and, before the last, by `last`: "eeprom, flash,
// files or all".
std::string UploadWordList(std::span<const TUploadWhat> whats = kEveryUpload, std::string_view between = ", ",
                           std::string_view last = " or ");

// A choice of the station dialog: "all (EEPROM, FLASH, user files)", "EEPROM", "FLASH".
std::string UploadCaption(TUploadWhat what);

} // namespace protocol
