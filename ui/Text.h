#pragma once
// Where the window turns bytes into shown text and back.
// - Device texts (names, values, labels, descriptions of a parameter set) pass through the window's device
//   text codec: DeviceToQt to show them, DeviceFromQt to store what the operator typed.
// - The tool's own texts (log lines, messages) are shown as UTF-8, Latin-1 where not valid; what the window
//   composes itself is UTF-8.
// - Paths use the file system's encoding.

#include "model/TextCodec.h"

#include <QString>
#include <string>

namespace ui {

QString DeviceToQt(const model::TTextCodec& codec, const std::string& bytes);
// The bytes of an edit that turned the shown form of `oldBytes` into `typed` (TTextCodec::EncodeEdit):
// untouched characters keep their bytes. Throws model::ETextEncoding for a character the encoding cannot
// hold.
std::string DeviceFromQt(const model::TTextCodec& codec, const std::string& oldBytes, const QString& typed);

// The codec of the tool's own texts: the default rule, UTF-8 with Latin-1 where not valid.
const model::TTextCodec& ToolCodec();
QString ToQt(const std::string& bytes);
std::string FromQt(const QString& text);
QString PathToQt(const std::string& path);
std::string PathFromQt(const QString& path);

} // namespace ui
