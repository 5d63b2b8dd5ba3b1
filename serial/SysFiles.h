#pragma once
// Internal to serial/: the small readers of the kernel's trees (sysfs, /dev, /proc) that the port list and
// the advice after a failed open share.

#include <string>
#include <vector>

namespace serial::sysfiles {

// Entry names of a folder without "." and ".."; `err` (when given) is errno when the folder cannot be read,
// else 0.
std::vector<std::string> FolderNames(const std::string& path, int* err = nullptr);
// The text of a symbolic link; "" when `link` is no link or cannot be read.
std::string LinkText(const std::string& link);
// The last component of a symbolic link's text (a sysfs class or driver link, a udev link to its tty); ""
// when `link` is no link.
std::string LinkTargetName(const std::string& link);
// The first line of a small file (without its LF); "" when it cannot be read.
std::string FirstLine(const std::string& path);

} // namespace serial::sysfiles
