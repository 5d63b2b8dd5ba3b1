#include "Commands.h"
#include "SimDevice.h"
#include "model/DeviceMap.h"
#include "model/Image.h"
#include "model/Session.h"

#include <exception>

namespace devsim {

namespace {

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The integer the tool would send for a "b" value: optional sign and digits, taken modulo 256.
bool ByteOf(const std::string& text, unsigned char& byte) {
    if (!IsIntegerText(text))
        return false;
    long v = std::stol(text);
    byte = static_cast<unsigned char>(v & 0xff);
    return true;
}

// The value an entry holds in the loaded set: a table parameter's stored Value, else its display text.
std::string ValueOf(const model::TParam& param, const model::TPageList& page) {
    return model::IsTableParam(param) ? param.Value : page.GetText(param.Name);
}

} // namespace

TState StateFromMap(const std::string& mapPath, const std::string& imagePath) {
    model::TSession session;
    auto quiet = [](const std::string&) {};
    try {
        if (imagePath.empty()) {
            if (model::ReadDeviceMap(session, mapPath, model::TMapMode::New, quiet) !=
                model::TReadResult::Loaded)
                throw ESimDevice("\"" + mapPath + "\" is not a device map: bad header");
        } else {
            // The image names its map by file name; it is looked up beside the map given.
            session.DeviceDir = FolderOf(mapPath);
            model::TReadResult result = model::ReadImage(session, imagePath, quiet);
            if (result != model::TReadResult::Loaded)
                throw ESimDevice("The map of \"" + imagePath + "\" is not a device map: bad header");
            if (NameOf(session.Device.MapFile) != NameOf(mapPath))
                throw ESimDevice("\"" + imagePath + "\" belongs to the map " +
                                 NameOf(session.Device.MapFile) + ", not to " + NameOf(mapPath));
        }
    } catch (const ESimDevice&) {
        throw;
    } catch (const std::exception& e) {
        throw ESimDevice(e.what());
    }

    TState state;
    state.Identity = session.Device.Name;
    long address = 0;
    for (const auto& param : session.Eeprom) {
        if (!ParseDecimal(param.Address, kMaxAddress, address))
            continue;
        std::string value = ValueOf(param, session.EepromPage);
        if (param.TypeCode == model::kTypeBytes) {
            long length = 0;
            if (!ParseDecimal(param.Length, kMaxByteCount, length))
                continue;
            for (long i = 0; i < length && address + i <= kMaxAddress; ++i)
                state.EepromBytes[address + i] =
                    i < static_cast<long>(value.size()) ? static_cast<unsigned char>(value[i]) : 0;
        } else if (param.TypeCode == model::kTypeByte) {
            unsigned char byte = 0;
            if (ByteOf(value, byte))
                state.EepromBytes[address] = byte;
        } else if (param.TypeCode == model::kTypeInt) {
            if (IsIntegerText(value))
                state.EepromInts[address] = value;
        }
    }
    for (const auto& param : session.Flash) {
        if (param.TypeCode == model::kTypeString && ParseDecimal(param.Address, kMaxAddress, address))
            state.FlashStrings[address] = ValueOf(param, session.FlashPage);
    }
    return state;
}

} // namespace devsim
