#include "Session.h"

#include <stdexcept>

namespace model {

bool IsTableParam(const TParam& param) {
    return param.TableMode == "T" || param.TableMode == "M";
}

std::string FoldCase(const std::string& text) {
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

namespace {

char FoldChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::uint64_t kEmptySlot = 0;
constexpr std::size_t kFirstSlots = 16;

std::uint32_t SlotHash(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot >> 32);
}

std::size_t SlotRow(std::uint64_t slot) {
    return static_cast<std::size_t>((slot & 0xFFFFFFFFu) - 1);
}

} // namespace

std::uint32_t TPageList::Hash(const std::string& name) {
    // FNV-1a over the folded bytes, the two halves mixed into 32 bits.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) {
        h ^= static_cast<unsigned char>(FoldChar(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::size_t TPageList::Probe(const std::string& name, std::uint32_t hash) const {
    const std::size_t mask = Slots_.size() - 1;
    for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
        const std::uint64_t slot = Slots_[k];
        if (slot == kEmptySlot ||
            (SlotHash(slot) == hash && SameTextIgnoringCase(Rows_[SlotRow(slot)].Name, name)))
            return k;
    }
}

void TPageList::Grow() {
    std::vector<std::uint64_t> old(Slots_.empty() ? kFirstSlots : Slots_.size() * 2, kEmptySlot);
    old.swap(Slots_);
    const std::size_t mask = Slots_.size() - 1;
    // The slots hold one row per distinct name already: each goes to the first free slot from its hash.
    for (std::uint64_t slot : old) {
        if (slot == kEmptySlot)
            continue;
        std::size_t k = SlotHash(slot) & mask;
        while (Slots_[k] != kEmptySlot)
            k = (k + 1) & mask;
        Slots_[k] = slot;
    }
}

void TPageList::Clear() {
    Rows_.clear();
    std::vector<std::uint64_t>().swap(Slots_);
    Used_ = 0;
}

void TPageList::Append(std::string name, std::string text) {
    if (Rows_.size() >= 0xFFFFFFFFu - 1)
        throw std::length_error("page list too long");
    // At most half the slots in use: probes stay short.
    if (2 * (Used_ + 1) > Slots_.size())
        Grow();
    const std::uint32_t hash = Hash(name);
    const std::size_t k = Probe(name, hash);
    // A name that is already there keeps its first row: a later duplicate never displaces it.
    if (Slots_[k] == kEmptySlot) {
        Slots_[k] = (std::uint64_t{hash} << 32) | (Rows_.size() + 1);
        ++Used_;
    }
    Rows_.push_back(TPageRow{std::move(name), std::move(text)});
}

const std::string& TPageList::TextOf(const std::string& name, std::size_t row) const {
    static const std::string kNone;
    // One slot per distinct name: when there are as many as rows, no name is there twice.
    if (row < Rows_.size() && Used_ == Rows_.size() && Rows_[row].Name == name)
        return Rows_[row].Text;
    const long k = Find(name);
    return k < 0 ? kNone : Rows_[static_cast<std::size_t>(k)].Text;
}

long TPageList::Find(const std::string& name) const {
    if (Slots_.empty())
        return -1;
    const std::uint64_t slot = Slots_[Probe(name, Hash(name))];
    return slot == kEmptySlot ? -1 : static_cast<long>(SlotRow(slot));
}

std::string TPageList::GetText(const std::string& name) const {
    long k = Find(name);
    return k < 0 ? std::string() : Rows_[static_cast<std::size_t>(k)].Text;
}

void TPageList::SetText(const std::string& name, std::string text) {
    long k = Find(name);
    if (k >= 0)
        Rows_[static_cast<std::size_t>(k)].Text = std::move(text);
}

void TPageList::SetRowText(std::size_t k, std::string text) {
    Rows_.at(k).Text = std::move(text);
}

std::size_t EntryCount(const TSession& set, TSetPart part) {
    switch (part) {
    case TSetPart::Eeprom:
        return set.Eeprom.size();
    case TSetPart::Flash:
        return set.Flash.size();
    case TSetPart::Files:
        break;
    }
    return set.Files.size();
}

const std::string& EntryName(const TSession& set, TSetPart part, std::size_t k) {
    switch (part) {
    case TSetPart::Eeprom:
        return set.Eeprom[k].Name;
    case TSetPart::Flash:
        return set.Flash[k].Name;
    case TSetPart::Files:
        break;
    }
    return set.Files[k].Name;
}

TSession WithFoldersOf(const TSession& like) {
    TSession set;
    set.AppDir = like.AppDir;
    set.DeviceDir = like.DeviceDir;
    set.ImageDir = like.ImageDir;
    set.SharedDeviceDir = like.SharedDeviceDir;
    set.SettingsFile = like.SettingsFile;
    return set;
}

void TSession::SetAppDir(const std::string& appDir) {
    AppDir = appDir;
    if (!AppDir.empty() && AppDir.back() != '/')
        AppDir.push_back('/');
    DeviceDir = AppDir + "Device/";
    ImageDir = AppDir + "Binimg/";
    SharedDeviceDir.clear();
    SettingsFile = AppDir + "serial.ini";
}

void TSession::ClearEeprom() {
    Eeprom.clear();
    EepromPage.Clear();
}

void TSession::ClearFlash() {
    Flash.clear();
    FlashPage.Clear();
}

void TSession::ClearFiles() {
    Files.clear();
    FilesPage.Clear();
}

void TSession::AppendEeprom(TParam param, std::string text) {
    EepromPage.Append(param.Name, std::move(text));
    Eeprom.push_back(std::move(param));
}

void TSession::AppendFlash(TParam param, std::string text) {
    FlashPage.Append(param.Name, std::move(text));
    Flash.push_back(std::move(param));
}

void TSession::AppendFile(TUFile file) {
    FilesPage.Append(file.Name, file.Path);
    Files.push_back(std::move(file));
}

std::string IncompleteText(const TSession& session) {
    if (session.Complete())
        return {};
    auto from = [](const char* what, std::size_t rows) {
        return rows == 0 ? std::string("the ") + what
                         : std::string("the ") + what + " from number " + std::to_string(rows + 1) + " on";
    };
    std::string missing;
    switch (*session.StoppedIn) {
    case TSetPart::Eeprom:
        missing = from("EEPROM parameters", session.EepromPage.Count()) +
                  ", the FLASH parameters and the USER FILES entries";
        break;
    case TSetPart::Flash:
        missing = from("FLASH parameters", session.FlashPage.Count()) + " and the USER FILES entries";
        break;
    case TSetPart::Files:
        missing = from("USER FILES entries", session.FilesPage.Count());
        break;
    }
    return "the parameter set is incomplete (the read from the device ended early): missing are " + missing +
           "; read it again with Get from Device";
}

} // namespace model
