// The values by name of `vantrel-cli import` and the window's Import Values...: a CSV file or a preset read
// and put on the sample unit's set. Input: byte 0 picks the device text encoding (the default, UTF-8 or
// Windows-1251), the rest is the file. A file is either refused with its problems, each with a text and a
// place inside the file, or gives a set of the same map whose changed rows, taken into the base, make a set
// that its own export puts back unchanged.

#include "FuzzCommon.h"
#include "model/Compare.h"
#include "model/Image.h"
#include "model/NamedValues.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

using namespace fuzz;

namespace {

const model::TSession& Base() {
    static const model::TSession base = [] {
        model::TSession s = FreshSession();
        std::filesystem::create_directories(s.DeviceDir);
        std::filesystem::create_directories(s.ImageDir);
        WriteFile(s.DeviceDir + "unit.map", ReadFile(std::string(VANTREL_SOURCE_DIR) + "/Device/unit.map"));
        WriteFile(s.ImageDir + "unit.bin", ReadFile(std::string(VANTREL_SOURCE_DIR) + "/Binimg/unit.bin"));
        if (model::ReadImage(s, s.ImageDir + "unit.bin", [](const std::string&) {}) !=
            model::TReadResult::Loaded)
            Fail("the sample image does not load");
        return s;
    }();
    return base;
}

// The same map: identity, and the same entries in the same order (their values aside).
bool SameMap(const model::TSession& a, const model::TSession& b) {
    const auto same = [](const auto& x, const auto& y) {
        if (x.size() != y.size())
            return false;
        for (std::size_t k = 0; k < x.size(); ++k)
            if (x[k].Name != y[k].Name || x[k].TypeCode != y[k].TypeCode || x[k].Address != y[k].Address)
                return false;
        return true;
    };
    return a.Device.Name == b.Device.Name && a.Device.MapFile == b.Device.MapFile &&
           same(a.Eeprom, b.Eeprom) && same(a.Flash, b.Flash) && same(a.Files, b.Files) &&
           a.ImageName == b.ImageName;
}

int LineCount(const std::string& text) {
    int lines = 1;
    for (const char c : text)
        lines += c == '\n';
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const model::TTextEncoding encodings[] = {model::TTextEncoding::Utf8OrLatin1, model::TTextEncoding::Utf8,
                                              model::TTextEncoding::Windows1251};
    const model::TTextCodec codec(encodings[data[0] % 3]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const model::TSession& base = Base();
    model::TSession target;
    try {
        target = model::SetByName(base, model::ReadNamedValues(text), codec);
    } catch (const model::ENamedValues& refused) {
        Check(!refused.Problems.empty(), "a refused file without a problem");
        for (const model::TNamedProblem& problem : refused.Problems) {
            Check(!problem.Text.empty(), "an empty problem");
            Check(problem.Line >= 0 && problem.Line <= LineCount(text), "a problem outside the file");
        }
        return 0;
    }
    Check(SameMap(base, target), "the values changed the map");
    std::string why;
    Check(PagesMatchLists(target, &why), "the pages and lists part: " + why);
    // What the compare shows is what is taken; taken, the set's own export changes nothing more.
    model::TSession taken = base;
    const model::TCompareSide a = model::SetSide(base), b = model::SetSide(target);
    model::TakeValues(taken, target, model::ChangedRows(model::CompareSets(a, b)));
    const model::TSession again =
        model::SetByName(taken, model::ReadNamedValues(model::NamedValuesCsv(taken, codec)), codec);
    Check(model::ChangedRows(model::CompareSets(model::SetSide(taken), model::SetSide(again))).empty(),
          "a set's own export changes it");
    return 0;
}
