#pragma once
// The image file (*.bin, plain text): one set of values for one device model, naming the map it belongs to.

#include <string>

#include "DeviceMap.h"
#include "Log.h"
#include "Session.h"

namespace model {

inline constexpr const char* kImageHeader = "TEQ DEVICE IMAGE FILE";

// Writes the session's values to `path` (temporary file + rename). Logs "Save file " + path + "...".
// Throws EFileError with the path and the system's message; the old file is then untouched.
void WriteImage(const TSession& session, const std::string& path, const TLogSink& log);

// Reads the image at `path` and the map it names (looked up in DeviceDir) into the session.
// Line 2 must be a bare file name (no '/', not "." or "..", not empty); otherwise throws EMapError and changes
// nothing. Missing image lines read as empty texts; surplus lines are ignored.
TReadResult ReadImage(TSession& session, const std::string& path, const TLogSink& log);

// Save: true when the session already has an image file to write to (ImageName is neither empty nor "new").
bool HasImageFile(const TSession& session);
// Save to the current image file (HasImageFile must hold): WriteImage(ImageName).
void SaveImage(TSession& session, const TLogSink& log);
// Save As, or Save with a chosen name: WriteImage(path), then ImageName = path.
void SaveImageAs(TSession& session, const std::string& path, const TLogSink& log);

} // namespace model
