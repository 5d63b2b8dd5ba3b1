#include "Session.h"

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

void TPageList::Clear() {
    Rows_.clear();
    FirstByFoldedName_.clear();
}

void TPageList::Append(std::string name, std::string text) {
    // emplace keeps an existing key: a later duplicate never displaces the first row of its name.
    FirstByFoldedName_.emplace(FoldCase(name), Rows_.size());
    Rows_.push_back(TPageRow{std::move(name), std::move(text)});
}

long TPageList::Find(const std::string& name) const {
    auto it = FirstByFoldedName_.find(FoldCase(name));
    return it == FirstByFoldedName_.end() ? -1 : static_cast<long>(it->second);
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

} // namespace model
