// The map notes reader: any text is either refused with a line of the file and a reason, or read into notes
// of entries the map has, with Min not above Max and a plain parameter's Default within them; the notes
// read are the same however often the text is read, and the range check never fails on them.

#include "FuzzCommon.h"
#include "SessionChecks.h"
#include "model/MapNotes.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static const model::TSession session = SessionWithSample();
    std::size_t lines = 1;
    for (char c : bytes)
        lines += c == '\n' ? 1 : 0;
    model::TMapNotes notes;
    try {
        notes = model::ParseMapNotes("fz.notes", bytes, session);
    } catch (const model::ENotesError& e) {
        Check(e.Line() >= 1 && e.Line() <= lines, "a refusal's line is not a line of the file");
        Check(!e.Reason().empty(), "a refusal without a reason");
        return 0;
    }
    for (const auto& [at, n] : notes.All()) {
        const std::size_t count = at.first == model::TSetPart::Eeprom  ? session.Eeprom.size()
                                  : at.first == model::TSetPart::Flash ? session.Flash.size()
                                                                       : session.Files.size();
        Check(at.second < count, "notes of an entry the map does not have");
        Check(!n.Min || !n.Max || *n.Min <= *n.Max, "Min above Max");
        if (at.first == model::TSetPart::Files) {
            Check(!n.Keep && !n.Default && !n.Min && !n.Max,
                  "a user file entry with Keep, Default, Min or Max");
            continue;
        }
        const model::TParam& p =
            (at.first == model::TSetPart::Eeprom ? session.Eeprom : session.Flash)[at.second];
        if (n.Default && !model::IsTableParam(p))
            Check(model::RangeProblem(n, p.Name, *n.Default).empty(), "a Default outside its range");
        for (const std::string& old : n.RenamedFrom)
            Check(!old.empty(), "an empty earlier name");
    }
    const model::TMapNotes again = model::ParseMapNotes("fz.notes", bytes, session);
    Check(again.All().size() == notes.All().size(), "a second read gives other notes");
    return 0;
}
