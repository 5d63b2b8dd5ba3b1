#pragma once
// The image file (*.bin, plain text): one set of values for one device model, naming the map it belongs to.

#include "DeviceMap.h"
#include "Log.h"
#include "Session.h"

#include <functional>
#include <string>

namespace model {

inline constexpr const char* kImageHeader = "TEQ DEVICE IMAGE FILE";

// Writes the session's values to `path`: header, FileNameOf(Device.MapFile), per EEPROM then FLASH entry k
// the display text of the row named like row k (and the entry's Value when it is a table parameter), then
// each user file's Path. Logs "Save file " + path + "..." first. The file is written to a temporary file in
// the same folder, synced and renamed over `path` (fileio::TReplaceFile: a symbolic link is followed; a
// target that is no regular file, or is read-only, is refused); on any failure EFileError (path and the
// system's message) is thrown and an old file at `path` is untouched. A target whose first line is the map
// header is never replaced by an image. An entry without a row (the FLASH list one entry longer than its page
// list after a failed read from the device) is written with an empty display text (and its Value when it is a
// table parameter), so the image stays line for line in step with its map. A text holding a line break (LF)
// cannot be stored one per line: such a save throws EFileError naming the parameter before anything is
// written. An incomplete set (TSession::Complete) is refused the same way, the message naming what is
// missing.
void WriteImage(const TSession& session, const std::string& path, const TLogSink& log);

// WriteImage for a new file that must not replace anything (a backup): the session's values as WriteImage
// writes them, to the first free name of `path`, nextPath(2), nextPath(3), ... in the folder of `path`
// (fileio::TReplaceMode::New: the file is read-only). Logs nothing. Returns the path written; throws
// EFileError as WriteImage does.
std::string WriteNewImage(const TSession& session, const std::string& path,
                          const std::function<std::string(int n)>& nextPath);

// The file a user file entry names, as the uploads and the sound preview open it: its Path as it stands when
// that is absolute or empty; a relative Path names a file beside the image (the folder of ImageName) when one
// is there, as an image shipped with its files names them, else it stays relative to the working folder. The
// entry's Path, and so the image written again, keeps the text as the operator stored it.
std::string UserFilePath(const TSession& session, const TUFile& file);

// The checks WriteImage makes on its target before anything is written, for a caller that wants to know
// before a long read from the device: fileio::CheckReplaceable, and no device map at `path`. Throws
// EFileError.
void CheckImageTarget(const std::string& path);

// Reads the image at `path` and the map it names (DeviceDir + line 2; when that file does not exist and the
// session has a SharedDeviceDir holding it, the shipped map there) into the session. Logs "Loading file "
// + path + "...", then "Reading map file: " + map path once the map is open, then the three "... parameters
// loaded..." counts. Line 1 of the image is not examined. Line 2 must be a bare file name (no '/', not "." or
// "..", not empty, no NUL byte); otherwise throws EMapError and changes nothing. A map name ending in a CR
// (an image with CR CR LF line ends) stays as read; when that map cannot be opened the error says so in a
// line of its own. Running out of memory throws EFileError "Out of memory while reading \"<path>\"". Missing
// image lines read as empty texts; surplus lines are ignored; either is named in one line to `note` (none:
// not at all), never in the log. A table parameter takes its display text and then its Value from the image;
// a plain parameter's Value stays empty. "Bad header!" in the map returns BadHeader. Every failure
// (EFileError, EMapError) and BadHeader leave the session exactly as it was: the map is read into a scratch
// session that is taken over only at the end. On success ImageName is `path`.
TReadResult ReadImage(TSession& session, const std::string& path, const TLogSink& log,
                      const TLogSink& note = {});

// Whether a file given as a set names a device map rather than an image: its name ends in ".map", letter case
// ignored. The one rule of every front end (vantrel-cli show and diff, the window's file on its command line,
// Compare with File).
bool IsMapPath(const std::string& path);
// A file given as a set: a map (IsMapPath) read as New reads it, anything else as Open reads an image.
// `note` as ReadImage takes it (a map has none).
TReadResult ReadMapOrImage(TSession& session, const std::string& path, const TLogSink& log,
                           const TLogSink& note = {});

// The map an image naming `mapName` is read with: DeviceDir + mapName, or, installed, the shipped map of
// that name when the operator has none.
std::string ImageMapPath(const TSession& session, const std::string& mapName);

// Save and Save As refuse an incomplete set before they ask for a name: throws EFileError "Cannot save: " +
// IncompleteText (Session.h) when the session is not Complete().
void CheckSetComplete(const TSession& session);

// Save: true when the session already has an image file to write to (ImageName is neither empty nor "new").
bool HasImageFile(const TSession& session);
// Save to the current image file: WriteImage(ImageName); throws std::logic_error when HasImageFile fails.
void SaveImage(TSession& session, const TLogSink& log);
// Save As, or Save with a chosen name: WriteImage(path), then ImageName = path.
void SaveImageAs(TSession& session, const std::string& path, const TLogSink& log);

} // namespace model
