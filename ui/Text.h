#pragma once
// The one place where the window turns bytes into shown text and back: bytes that are valid UTF-8 are shown
// as UTF-8, any other bytes as Latin-1; what the operator types is stored as UTF-8. Paths use the file
// system's encoding.

#include <QString>
#include <string>

namespace ui {

QString ToQt(const std::string& bytes);
std::string FromQt(const QString& text);
QString PathToQt(const std::string& path);
std::string PathFromQt(const QString& path);

} // namespace ui
