#include "DeviceMap.h"

#include "Lines.h"
#include "MapNotes.h"
#include "MapReader.h"
#include "ValueTable.h"

#include <stdexcept>

namespace model {

std::array<std::string, 6> CutEntry(const std::string& line) {
    std::array<std::string, 6> fields;
    std::size_t start = 0;
    for (int k = 0; k < 5; ++k) {
        auto bar = line.find('|', start);
        if (bar == std::string::npos)
            continue; // no separator left: this field is empty and the working text stays
        fields[static_cast<std::size_t>(k)] = line.substr(start, bar - start);
        start = bar + 1;
    }
    fields[5] = line.substr(start);
    return fields;
}

namespace {

// The record of an entry line: its fields, in the entry's order, into `fields`' members.
template <class TRecord, std::size_t N>
TRecord FromEntry(const std::string& line, const TEntryField<TRecord> (&fields)[N]) {
    static_assert(N == 6, "a map entry has six fields");
    auto cut = CutEntry(line);
    TRecord record;
    for (std::size_t k = 0; k < N; ++k)
        record.*fields[k].Member = std::move(cut[k]);
    return record;
}

} // namespace

TParam ParamFromEntry(const std::string& line) {
    return FromEntry(line, kParamEntryFields);
}

TUFile FileFromEntry(const std::string& line) {
    return FromEntry(line, kFileEntryFields);
}

namespace detail {

namespace {

// Skips the section's opening line, then hands every entry line up to `endLine` to `onEntry`.
template <class F>
void ReadSection(TLineReader& map, const char* endLine, F&& onEntry) {
    std::string line;
    map.ReadLine(line);
    bool got = map.ReadLine(line);
    while (line != endLine) {
        // Without this check a map cut short would be read as endless empty entries.
        if (!got)
            throw EMapError(std::string("MAP file invalid: Missing ") + endLine + "!");
        onEntry(line);
        got = map.ReadLine(line);
    }
}

} // namespace

bool ReadMapHeader(TLineReader& map, const std::string& mapPath, const TLogSink& log) {
    log("Reading map file: " + mapPath);
    std::string header;
    map.ReadLine(header);
    if (header == kMapHeader)
        return true;
    log("Bad header!");
    return false;
}

void ReadMapBody(TSession& target, TLineReader& map, const std::string& mapPath, TMapMode mode,
                 const TLogSink& log, TMapHooks* hooks, TLineReader* image, const TLogSink& note) {
    const bool fromDevice = mode == TMapMode::GetFromDevice;
    const std::string counted = mode == TMapMode::Open ? " parameters loaded..." : " parameters created...";
    target.Notes.reset(); // they belong to the lists being replaced

    map.ReadLine(target.Device.Name);
    if (fromDevice)
        hooks->AfterDeviceName(target);
    map.ReadLine(target.Device.HW);
    map.ReadLine(target.Device.SW);
    map.ReadLine(target.Device.Description);
    target.Device.MapFile = mapPath;
    target.Device.DefFile = ChangeFileExt(mapPath, ".def");

    // EEPROM and FLASH: the entry joins its list before its value is read, and its row only afterwards, so a
    // failing device read leaves the entry without a row. From the first section cleared on, a read from the
    // device that stops marks the set incomplete until it has read the last section.
    std::size_t missingLines = 0; // image lines the map's entries asked for past the image's end
    auto imageLine = [&] {
        std::string line;
        if (image && !image->ReadLine(line))
            ++missingLines;
        return line;
    };
    auto readParams = [&](std::vector<TParam>& list, TPageList& page, const char* endLine, bool eeprom) {
        if (fromDevice)
            target.StoppedIn = eeprom ? TSetPart::Eeprom : TSetPart::Flash;
        list.clear();
        page.Clear();
        ReadSection(map, endLine, [&](const std::string& line) {
            list.push_back(ParamFromEntry(line));
            TParam& p = list.back();
            std::string text;
            if (fromDevice) {
                p.Value = eeprom ? hooks->EepromValue(p) : hooks->FlashValue(p);
                text = IsTableParam(p) ? LookupLabel(mapPath, p) : p.Value;
            } else if (image) {
                text = imageLine();
                if (IsTableParam(p))
                    p.Value = imageLine();
            }
            page.Append(p.Name, std::move(text));
        });
        log(std::to_string(list.size()) + (eeprom ? " EEPROM" : " FLASH") + counted);
    };
    readParams(target.Eeprom, target.EepromPage, "</EEPROM>", true);
    readParams(target.Flash, target.FlashPage, "</FLASH>", false);

    if (fromDevice)
        target.StoppedIn = TSetPart::Files;
    target.ClearFiles();
    ReadSection(map, "</FILES>", [&](const std::string& line) {
        TUFile file = FileFromEntry(line);
        if (image)
            file.Path = imageLine();
        target.AppendFile(std::move(file));
    });
    if (fromDevice)
        target.StoppedIn.reset();
    if (!fromDevice)
        log(std::to_string(target.Files.size()) + " USER FILES" + counted);
    LoadMapNotes(target, log);
    if (!image || !note)
        return;
    // The image is positional: one that ends early or runs on was most likely written with another map (or
    // cut short), and every value may sit in the wrong parameter. It is read all the same, and named beside
    // the log (whose lines of Open are fixed).
    std::size_t surplus = 0;
    for (std::string line; image->ReadLine(line);)
        ++surplus;
    if (missingLines > 0)
        note("The image \"" + image->Path() + "\" ends " + std::to_string(missingLines) +
             " lines before its map's entries do: the missing values read as empty; the image may have been "
             "written with another map.");
    else if (surplus > 0)
        note("The image \"" + image->Path() + "\" runs " + std::to_string(surplus) +
             " lines past its map's entries: they are ignored; the image may have been written with another "
             "map.");
}

void AdoptDescription(TSession& session, TSession&& scratch) {
    session.Device = std::move(scratch.Device);
    session.Eeprom = std::move(scratch.Eeprom);
    session.Flash = std::move(scratch.Flash);
    session.Files = std::move(scratch.Files);
    session.EepromPage = std::move(scratch.EepromPage);
    session.FlashPage = std::move(scratch.FlashPage);
    session.FilesPage = std::move(scratch.FilesPage);
    session.ImageName = std::move(scratch.ImageName);
    session.StoppedIn = scratch.StoppedIn;
    session.Notes = std::move(scratch.Notes);
}

TSession ScratchOf(const TSession& session) {
    TSession scratch = WithFoldersOf(session);
    scratch.ConnectedDevice = session.ConnectedDevice;
    return scratch;
}

} // namespace detail

namespace {

TReadResult ReadDeviceMapBody(TSession& session, const std::string& path, TMapMode mode, const TLogSink& log,
                              TMapHooks* hooks) {
    if (mode == TMapMode::Open)
        throw std::invalid_argument("ReadDeviceMap: Open reads its map through ReadImage");
    if (mode == TMapMode::GetFromDevice && !hooks)
        throw std::invalid_argument("ReadDeviceMap: Get from Device needs its hooks");

    log("Creating new file...");
    TLineReader map(path);
    if (!detail::ReadMapHeader(map, path, log))
        return TReadResult::BadHeader;

    if (mode == TMapMode::GetFromDevice) {
        // Filled in place, step by step, so that a failing device read leaves what the operator expects to
        // find: the sections read so far, the FLASH list up to the failed entry.
        session.ImageName = "new";
        detail::ReadMapBody(session, map, path, mode, log, hooks, nullptr);
        return TReadResult::Loaded;
    }

    // New: read into a scratch session so that a map cut short leaves the session as it was.
    TSession scratch = detail::ScratchOf(session);
    scratch.ImageName = "new";
    detail::ReadMapBody(scratch, map, path, mode, log, nullptr, nullptr);
    map.Close();
    detail::AdoptDescription(session, std::move(scratch));
    return TReadResult::Loaded;
}

} // namespace

TReadResult ReadDeviceMap(TSession& session, const std::string& path, TMapMode mode, const TLogSink& log,
                          TMapHooks* hooks) {
    try {
        return ReadDeviceMapBody(session, path, mode, log, hooks);
    } catch (const std::bad_alloc&) {
        throw EFileError(OutOfMemoryText(path));
    }
}

} // namespace model
