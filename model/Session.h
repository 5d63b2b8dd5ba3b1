#pragma once
// The session: one device description and the values the operator works on.
//
// Each of the three lists is paired row by row with a page list of (name, display text). A display text is
// addressed by name: the first row whose name equals the given name without regard to ASCII letter case. The
// page list keeps an index beside its rows so that this lookup is constant time on average, which keeps Save
// and the uploads linear in the number of parameters. The index holds no names of its own: 8 bytes per slot,
// at least twice as many slots as distinct names.

#include "Records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace model {

struct TPageRow {
    std::string Name;
    std::string Text; // the display text
};

class TPageList {
public:
    std::size_t Count() const { return Rows_.size(); }
    const TPageRow& Row(std::size_t k) const { return Rows_.at(k); } // k counts from 0
    void Clear();
    void Append(std::string name, std::string text);

    // Index of the first row whose name matches without regard to ASCII case, or -1.
    long Find(const std::string& name) const;
    // Display text of the first matching row; empty text when no row has the name.
    std::string GetText(const std::string& name) const;
    // The same text without a copy, for a walk over a whole list: `row` is where the name is expected (entry
    // k of a list has row k), taken when it holds the name and no other row shares it.
    const std::string& TextOf(const std::string& name, std::size_t row) const;
    // Sets the display text of the first matching row; does nothing when no row has the name.
    void SetText(const std::string& name, std::string text);
    // Sets the display text of row k directly (in-place editing of a grid cell).
    void SetRowText(std::size_t k, std::string text);

private:
    // Open addressing with linear probing. A slot is 0 (empty) or the folded name's 32-bit hash in the high
    // half and the first row of that name, plus 1, in the low half; the probe starts at the hash.
    static std::uint32_t Hash(const std::string& name);
    // The slot that holds `name`'s first row, or the empty slot where it would go.
    std::size_t Probe(const std::string& name, std::uint32_t hash) const;
    void Grow();

    std::vector<TPageRow> Rows_;
    std::vector<std::uint64_t> Slots_; // size 0 or a power of two
    std::size_t Used_ = 0;             // slots that are not empty
};

// ASCII-only lower-casing used for every name comparison "without regard to letter case".
std::string FoldCase(const std::string& text);
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// The sections of a parameter set, in the order they are read and written.
enum class TSetPart { Eeprom, Flash, Files };

class TMapNotes; // MapNotes.h

class TSession {
public:
    TDevice Device;
    std::vector<TParam> Eeprom;
    std::vector<TParam> Flash;
    std::vector<TUFile> Files;
    TPageList EepromPage;
    TPageList FlashPage;
    TPageList FilesPage;

    // Empty: nothing loaded. "new": read from a map or the device, not saved. Otherwise the image's full
    // path.
    std::string ImageName;
    std::string AppDir;          // folder of the executable (installed: the data folder), ending in '/'
    std::string DeviceDir;       // AppDir + "Device/"
    std::string ImageDir;        // AppDir + "Binimg/"
    std::string SharedDeviceDir; // installed: the shipped sample maps, looked up after DeviceDir; else empty
    std::string SettingsFile;    // serial.ini: AppDir + "serial.ini" (installed: in the user's config folder)
    std::string ConnectedDevice; // identity line of the last successful "ATI"
    // The notes of the map (MapNotes.h), read with it by New, Open and Get from Device; null without a
    // notes file, or when it was refused. Shared by copies of the session: a change makes a new one.
    std::shared_ptr<const TMapNotes> Notes;

    // Set when a read from the device ended before the set held every entry of its map: the section the read
    // stopped in (its page list holds the rows read so far); every later section still holds the previous
    // set's entries. The image and the uploads are positional, so such a set is neither written nor uploaded.
    // A read from the device that ends well, New and Open clear it.
    std::optional<TSetPart> StoppedIn;
    bool Complete() const { return !StoppedIn; }
    // False when `part` lacks entries of the map: the section the read stopped in and every later one.
    bool PartComplete(TSetPart part) const { return !StoppedIn || part < *StoppedIn; }

    // Sets AppDir (a trailing '/' is added when missing), DeviceDir, ImageDir and SettingsFile below it, and
    // clears SharedDeviceDir: the portable layout. ApplyAppFolders (AppFolders.h) sets the installed one.
    void SetAppDir(const std::string& appDir);
    bool Loaded() const { return !ImageName.empty(); }

    // Clear a list together with its page list; append an entry with its row.
    void ClearEeprom();
    void ClearFlash();
    void ClearFiles();
    void AppendEeprom(TParam param, std::string text);
    void AppendFlash(TParam param, std::string text);
    void AppendFile(TUFile file); // row text is the file's Path
};

// The part of the set that a list of the compare or a page names (TCompareList, TPageKind): they list EEPROM,
// FLASH and the user files in the order of TSetPart.
template <class TList>
constexpr TSetPart PartOf(TList list) {
    static_assert(static_cast<int>(TList::Eeprom) == static_cast<int>(TSetPart::Eeprom) &&
                      static_cast<int>(TList::Flash) == static_cast<int>(TSetPart::Flash) &&
                      static_cast<int>(TList::Files) == static_cast<int>(TSetPart::Files),
                  "a list of the set in another order");
    return static_cast<TSetPart>(static_cast<int>(list));
}

// One list of the set: how many entries it has, and the name of entry k (k below that).
std::size_t EntryCount(const TSession& set, TSetPart part);
const std::string& EntryName(const TSession& set, TSetPart part, std::size_t k);

// A session of its own with the folders and the settings file of `like`, and nothing loaded: where a second
// set is read beside the operator's (New's and Open's scratch, the sets of a compare or of a carry by name).
TSession WithFoldersOf(const TSession& like);

// What an incomplete set lacks, for the messages that refuse to write or upload it, e.g. "the parameter set
// is incomplete (the read from the device ended early): missing are the EEPROM parameters from number 14 on,
// the FLASH parameters and the USER FILES entries; read it again with Get from Device". Empty for a complete
// set.
std::string IncompleteText(const TSession& session);

} // namespace model
