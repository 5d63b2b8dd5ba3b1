// The map reader for Get from Device, with fake device hooks. Byte 0 of the input picks the value read that
// fails (0: none, k: the k-th EEPROM or FLASH value read), bit 0 of byte 1 makes the identity check fail; the
// rest is the map. What a failure leaves in the session is part of the reader's contract, so the whole
// session is compared with the state that the reference reading predicts, step by step.

#include "FuzzCommon.h"
#include "Reference.h"
#include "SessionChecks.h"
#include "model/DeviceMap.h"
#include "model/Lines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

using namespace fuzz;

namespace {

struct THookFailure : std::runtime_error {
    THookFailure() : std::runtime_error("Device communication error!") {}
};

class TFakeDevice : public model::TMapHooks {
public:
    TFakeDevice(int failAt, bool failIdentity) : FailAt_(failAt), FailIdentity_(failIdentity) {}
    void AfterDeviceName(model::TSession&) override {
        if (FailIdentity_)
            throw THookFailure();
    }
    std::string EepromValue(const model::TParam& p) override { return Next(p); }
    std::string FlashValue(const model::TParam& p) override { return Next(p); }

private:
    std::string Next(const model::TParam& p) {
        if (++Calls_ == FailAt_)
            throw THookFailure();
        return p.Address; // the device answers with the address: a map can make it match a table row or not
    }
    int FailAt_;
    bool FailIdentity_;
    int Calls_ = 0;
};

enum TOutcome { Loaded, BadHeader, MapError, HookError, LookupError };

// The session that the reader must leave, computed from the reference reading.
TOutcome Predict(model::TSession& exp, const TRefMap& ref, const std::vector<std::string>& lines,
                 const std::string& mapPath, int failAt, bool failIdentity) {
    if (ref.Outcome == TRefMap::BadHeader)
        return BadHeader;
    exp.ImageName = "new";
    exp.Device.Name = ref.Identity[0];
    if (failIdentity)
        return HookError;
    exp.Device.HW = ref.Identity[1];
    exp.Device.SW = ref.Identity[2];
    exp.Device.Description = ref.Identity[3];
    exp.Device.MapFile = mapPath;
    exp.Device.DefFile = model::ChangeFileExt(mapPath, ".def");

    int calls = 0;
    auto section = [&](std::vector<model::TParam>& list, model::TPageList& page,
                       const std::vector<std::string>& entries) -> std::optional<TOutcome> {
        list.clear();
        page.Clear();
        for (const auto& line : entries) {
            auto f = RefCut(line);
            model::TParam p;
            p.Name = f[0], p.Address = f[1], p.TypeCode = f[2], p.Length = f[3], p.TableMode = f[4];
            p.Description = f[5];
            if (++calls == failAt) {
                list.push_back(p);
                return HookError;
            }
            p.Value = p.Address;
            std::string text = p.Value;
            if (RefIsTable(p.TableMode)) {
                auto label = RefLookupLabel(lines, p);
                if (!label) {
                    list.push_back(p);
                    return LookupError;
                }
                text = *label;
            }
            list.push_back(p);
            page.Append(p.Name, text);
        }
        return std::nullopt;
    };
    if (auto o = section(exp.Eeprom, exp.EepromPage, ref.Eeprom))
        return *o;
    if (ref.SectionsComplete < 1)
        return MapError;
    if (auto o = section(exp.Flash, exp.FlashPage, ref.Flash))
        return *o;
    if (ref.SectionsComplete < 2)
        return MapError;
    exp.ClearFiles();
    for (const auto& line : ref.Files) {
        auto f = RefCut(line);
        model::TUFile u;
        u.Name = f[0], u.Address = f[1], u.TypeCode = f[2], u.Offset = f[3], u.MaxLen = f[4];
        u.Description = f[5];
        exp.AppendFile(u);
    }
    return ref.SectionsComplete < 3 ? MapError : Loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int failAt = data[0];
    const bool failIdentity = data[1] & 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    model::TSession session = SessionWithSample();
    const std::string mapPath = session.DeviceDir + "fz.map";
    WriteFile(mapPath, bytes);
    const std::vector<std::string> lines = SplitLines(bytes);
    const TRefMap ref = RefReadMap(lines);
    model::TSession expected = session;
    const TOutcome predicted = Predict(expected, ref, lines, mapPath, failAt, failIdentity);

    TFakeDevice device(failAt, failIdentity);
    std::vector<std::string> log;
    TOutcome outcome = Loaded;
    try {
        if (model::ReadDeviceMap(
                session, mapPath, model::TMapMode::GetFromDevice,
                [&](const std::string& l) { log.push_back(l); }, &device) == model::TReadResult::BadHeader)
            outcome = BadHeader;
    } catch (const model::EMapError&) {
        outcome = MapError;
    } catch (const THookFailure&) {
        outcome = HookError;
    } catch (const model::EFileError& e) {
        Fail(std::string("file error from a readable map: ") + e.what());
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        Check(what == "MAP file invalid!" || what == "MAP file invalid: Missing END OF TABLE!",
              "unexpected lookup failure text: " + what);
        outcome = LookupError;
    }

    Check(outcome == predicted,
          "Get from Device outcome " + std::to_string(outcome) + ", reference " + std::to_string(predicted));
    Check(SameDescription(session, expected), "Get from Device left another session than the reference");
    for (const auto& l : log)
        Check(l.find("USER FILES") == std::string::npos, "Get from Device logged a user file count");
    if (outcome == Loaded) {
        std::string why;
        Check(PagesMatchLists(session, &why), why);
    }
    return 0;
}
