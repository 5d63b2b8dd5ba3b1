// The plan reader of `vantrel-cli batch`: the plan's text (UTF-8 or the device text encoding), the CSV and
// every plan check, against the sample unit's map and image. Input: byte 0 picks the device text encoding
// (the default, UTF-8 or Windows-1251), the rest is the plan file. A plan is either refused with its
// problems, each one line, or gives units whose names are unique and clean and whose values the upload sends
// as planned.

#include "FuzzCommon.h"
#include "model/Image.h"
#include "model/TypeCodes.h"
#include "production/BatchPlan.h"
#include "production/PlanCsv.h"
#include "protocol/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>

using namespace fuzz;

namespace {

// The sample unit's set, loaded once: its map and image copied into the scratch folder.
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

bool Clean(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const model::TTextEncoding encodings[] = {model::TTextEncoding::Utf8OrLatin1, model::TTextEncoding::Utf8,
                                              model::TTextEncoding::Windows1251};
    production::TRunSetup options;
    const model::TTextCodec codec(encodings[data[0] % 3]);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    options.Plan = ScratchDir() + "/plan.csv";
    WriteFile(options.Plan, bytes);
    const model::TSession& base = Base();

    // The text is UTF-8, or refused.
    std::string text;
    bool textRead = false;
    try {
        text = production::PlanText(bytes, codec);
        textRead = true;
        Check(model::IsValidUtf8(text), "PlanText gave no valid UTF-8");
    } catch (const std::runtime_error&) {
    }
    std::size_t records = 0;
    bool csvRead = false;
    if (textRead) {
        try {
            const auto read = production::ReadCsv(text);
            records = read.size();
            csvRead = true;
            for (const production::TCsvRecord& record : read) {
                Check(!record.Cells.empty() && record.Line >= 1, "a record without cells or line");
                for (std::size_t c = 0; c < record.Cells.size(); ++c)
                    Check(record.Cells[c].Column == static_cast<int>(c) + 1, "cell columns");
            }
        } catch (const production::ECsv& e) {
            Check(e.Line >= 1 && e.Column >= 1, "ECsv without its place");
        }
    }

    try {
        const std::vector<production::TUnit> units = production::BuildPlan(base, options, codec);
        Check(textRead && csvRead, "a plan was taken that PlanText or ReadCsv refuses");
        Check(units.size() + 1 == records, "one unit per record after the header");
        std::set<std::string> names;
        for (const production::TUnit& unit : units) {
            Check(!unit.Name.empty() && Clean(unit.Name), "a unit name that is empty or holds a control");
            Check(names.insert(unit.Name).second, "a unit planned twice");
            // What was planned is what the upload sends: every edit applies and passes the type code's check.
            model::TSession session = production::UnitSession(base, unit, codec);
            for (const model::TSetEdit& edit : unit.Edits) {
                Check(Clean(edit.Text), "a value that holds a control");
                const model::TFoundParam found = model::FindParam(session, edit.Name, codec);
                Check(found.Param != nullptr, "an edit of no parameter");
                const model::TTypeCode* type = model::TypeCodeIn(
                    *found.Param, found.Flash ? model::TTypeList::Flash : model::TTypeList::Eeprom);
                if (type)
                    Check(model::PlannedTextProblem(*type, *found.Param,
                                                    protocol::UploadText(*found.Param, *found.Page))
                              .empty(),
                          "a planned value the upload would refuse or cut");
            }
        }
    } catch (const production::EPlan& e) {
        Check(!e.Problems.empty(), "a refused plan without a problem");
        for (const std::string& problem : e.Problems)
            Check(!problem.empty(), "an empty problem");
    }
    return 0;
}
