#include "Image.h"

#include "DeviceMap.h"
#include "Lines.h"
#include "MapReader.h"

#include <cerrno>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace {

// A map name from an image is outside input: only a plain file name inside DeviceDir is accepted.
bool IsBareFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// An image holds one value per line; a line break inside a value would shift every later value by a line.
void CheckOneLine(const std::string& text, const std::string& what, const std::string& path) {
    if (text.find('\n') != std::string::npos)
        throw EFileError(FileErrorText("Cannot save", path, what + " holds a line break"));
}

void CheckParams(const std::vector<TParam>& list, const TPageList& page, const std::string& path) {
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (k < page.Count())
            CheckOneLine(page.GetText(page.Row(k).Name), "the value of " + page.Row(k).Name, path);
        if (IsTableParam(list[k]))
            CheckOneLine(list[k].Value, "the stored value of " + list[k].Name, path);
    }
}

void WriteParams(TLineWriter& out, const std::vector<TParam>& list, const TPageList& page) {
    for (std::size_t k = 0; k < list.size(); ++k) {
        // An entry without a row (left by a failed FLASH read from the device) has no display text; an empty
        // line keeps the file in step with the map.
        out.WriteLine(k < page.Count() ? page.GetText(page.Row(k).Name) : std::string());
        if (IsTableParam(list[k]))
            out.WriteLine(list[k].Value);
    }
}

} // namespace

// The operator's own map first; installed, a name the operator has no map of is taken from the shipped
// samples.
std::string ImageMapPath(const TSession& session, const std::string& mapName) {
    const std::string own = session.DeviceDir + mapName;
    if (session.SharedDeviceDir.empty())
        return own;
    struct stat st {};
    // A data folder that is not there, or that a file stands in the way of, holds no map of the operator's.
    if (::stat(own.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
        return own;
    const std::string shipped = session.SharedDeviceDir + mapName;
    return ::stat(shipped.c_str(), &st) == 0 ? shipped : own;
}

void CheckImageTarget(const std::string& path) {
    bool exists = false;
    const std::string target = fileio::CheckReplaceable(path, &exists);
    // An image never takes the place of a device map: saving a set over its own map would lose the map.
    if (exists && fileio::FirstLineOf(target) == kMapHeader)
        throw EFileError(FileErrorText("Cannot replace", path,
                                       std::string("it is a device map (its first line is \"") + kMapHeader +
                                           "\"), not an image"));
}

namespace {

void CheckImageTexts(const TSession& session, const std::string& path) {
    // The image is positional: a set that lacks entries of its map would put every later value into the
    // wrong parameter when read back.
    if (!session.Complete())
        throw EFileError(FileErrorText("Cannot save", path, IncompleteText(session)));
    CheckParams(session.Eeprom, session.EepromPage, path);
    CheckParams(session.Flash, session.FlashPage, path);
    for (const TUFile& file : session.Files)
        CheckOneLine(file.Path, "the file path of " + file.Name, path);
}

void WriteImageLines(const TSession& session, TLineWriter& out) {
    out.WriteLine(kImageHeader);
    out.WriteLine(FileNameOf(session.Device.MapFile));
    WriteParams(out, session.Eeprom, session.EepromPage);
    WriteParams(out, session.Flash, session.FlashPage);
    for (const TUFile& file : session.Files)
        out.WriteLine(file.Path);
}

} // namespace

void WriteImage(const TSession& session, const std::string& path, const TLogSink& log) {
    log("Save file " + path + "...");
    CheckImageTexts(session, path);
    CheckImageTarget(path);
    TLineWriter out(path);
    WriteImageLines(session, out);
    out.Commit();
}

std::string WriteNewImage(const TSession& session, const std::string& path,
                          const std::function<std::string(int n)>& nextPath) {
    CheckImageTexts(session, path);
    TLineWriter out(path, fileio::TReplaceMode::New);
    WriteImageLines(session, out);
    return out.CommitNew(nextPath);
}

namespace {

TReadResult ReadImageBody(TSession& session, const std::string& path, const TLogSink& log,
                          const TLogSink& note) {
    log("Loading file " + path + "...");
    TLineReader image(path);
    std::string line;
    image.ReadLine(line); // the image's own header is not examined
    std::string mapName;
    image.ReadLine(mapName);
    if (!IsBareFileName(mapName)) {
        std::string shown; // a NUL byte would cut the message short
        for (char c : mapName)
            shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        throw EMapError("Image file \"" + path + "\" names no valid map file: \"" + shown + "\"");
    }

    const std::string mapPath = ImageMapPath(session, mapName);
    std::optional<TLineReader> opened;
    try {
        opened.emplace(mapPath);
    } catch (const EFileError& e) {
        // An image saved with CR CR LF line ends (a CR LF file passed through a converter once more) leaves a
        // CR at the end of the map name; the bytes stay as read, the message says what is wrong.
        if (!mapName.empty() && mapName.back() == '\r')
            throw EFileError(std::string(e.what()) + "\nThe map name in line 2 of \"" + path +
                             "\" ends in a stray carriage return (CR): the image has CR CR LF line ends");
        throw;
    }
    TLineReader& map = *opened;
    if (!detail::ReadMapHeader(map, mapPath, log))
        return TReadResult::BadHeader;

    // Read into a scratch session so that a map cut short leaves the session as it was.
    TSession scratch = detail::ScratchOf(session);
    scratch.ImageName = path;
    detail::ReadMapBody(scratch, map, mapPath, TMapMode::Open, log, nullptr, &image, note);
    map.Close();
    image.Close();
    detail::AdoptDescription(session, std::move(scratch));
    return TReadResult::Loaded;
}

} // namespace

TReadResult ReadImage(TSession& session, const std::string& path, const TLogSink& log, const TLogSink& note) {
    try {
        return ReadImageBody(session, path, log, note);
    } catch (const std::bad_alloc&) {
        throw EFileError(OutOfMemoryText(path));
    }
}

void CheckSetComplete(const TSession& session) {
    if (!session.Complete())
        throw EFileError("Cannot save: " + IncompleteText(session));
}

bool HasImageFile(const TSession& session) {
    return !session.ImageName.empty() && session.ImageName != "new";
}

void SaveImage(TSession& session, const TLogSink& log) {
    if (!HasImageFile(session))
        throw std::logic_error("SaveImage: the session has no image file yet; use SaveImageAs");
    WriteImage(session, session.ImageName, log);
}

void SaveImageAs(TSession& session, const std::string& path, const TLogSink& log) {
    WriteImage(session, path, log);
    session.ImageName = path;
}

std::string UserFilePath(const TSession& session, const TUFile& file) {
    const std::string& path = file.Path;
    if (path.empty() || path.front() == '/')
        return path;
    const std::string& image = session.ImageName;
    const std::size_t slash = image.rfind('/');
    if (image.empty() || image.front() != '/' || slash == std::string::npos)
        return path;
    std::string beside = image.substr(0, slash + 1) + path;
    struct stat st {};
    if (::stat(beside.c_str(), &st) == 0)
        return beside;
    return path;
}

bool IsMapPath(const std::string& path) {
    return path.size() >= 4 && SameTextIgnoringCase(path.substr(path.size() - 4), ".map");
}

TReadResult ReadMapOrImage(TSession& session, const std::string& path, const TLogSink& log,
                           const TLogSink& note) {
    return IsMapPath(path) ? ReadDeviceMap(session, path, TMapMode::New, log)
                           : ReadImage(session, path, log, note);
}

} // namespace model
