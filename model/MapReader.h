#pragma once
// Internal to the model library: the part of the map reader that New, Open and Get from Device share.

#include "DeviceMap.h"
#include "Lines.h"

#include <string>

namespace model::detail {

// Reads map lines 2 up to "</FILES>" from `map`, whose header line has been read and accepted, into `target`.
// `image` is the image reader of Open, positioned after its line 2; null for the other modes. ImageName is
// left to the caller. Throws EMapError when the map ends before a section end line. An image that ends
// before the map's entries do, or runs on past them, is named in one line to `note` (not to `log`).
void ReadMapBody(TSession& target, TLineReader& map, const std::string& mapPath, TMapMode mode,
                 const TLogSink& log, TMapHooks* hooks, TLineReader* image, const TLogSink& note = {});

// Logs "Reading map file: " + `mapPath` and reads the map's first line: false, after logging "Bad header!",
// when it is not kMapHeader.
bool ReadMapHeader(TLineReader& map, const std::string& mapPath, const TLogSink& log);

// Moves the description, the lists and ImageName of a scratch session read by New or Open into `session`;
// the folders and the connected device name of `session` stay.
void AdoptDescription(TSession& session, TSession&& scratch);

// A scratch session with the folders and the connected device name of `session`, and nothing loaded.
TSession ScratchOf(const TSession& session);

} // namespace model::detail
