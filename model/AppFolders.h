#pragma once
// Where the tool keeps its files, for the window and for vantrel-cli alike.
//
// Portable: when the executable's folder holds a Device/ folder (a build tree, an unpacked archive),
// everything lives there, as it always has: Device/, Binimg/ and serial.ini beside the executable.
//
// Installed (no Device/ beside the executable): the operator's maps and images live in
// $XDG_DATA_HOME/vantrel/{Device,Binimg}/ (default ~/.local/share/vantrel/), serial.ini in
// $XDG_CONFIG_HOME/vantrel/ (default ~/.config/vantrel/), and the shipped samples are read from
// <prefix>/share/vantrel/Device/, found relative to the executable. Nothing is ever written below the prefix.

#include <functional>
#include <string>

namespace model {

class TSession;

struct TAppFolders {
    bool Portable = true;
    std::string AppDir;          // the folder holding Device/ and Binimg/, ending in '/'
    std::string DeviceDir;       // the operator's maps, ending in '/'
    std::string ImageDir;        // the operator's images, ending in '/'
    std::string SettingsFile;    // serial.ini
    std::string SharedDeviceDir; // installed: the shipped sample maps, ending in '/'; portable: empty
    std::string SharedImageDir;  // installed: the shipped sample images, ending in '/'; portable: empty
};

// Reads one environment variable; nullptr when it is not set. Tests pass a table of their own.
using TEnvLookup = std::function<const char*(const char* name)>;

// The folders for an executable in `exeDir`. `dataRelative` is the path from the executable's folder to the
// shipped data folder (e.g. "../share/vantrel"). XDG_DATA_HOME and XDG_CONFIG_HOME count only when they are
// absolute paths; otherwise HOME/.local/share and HOME/.config (HOME from the password database when unset,
// empty or relative).
// Pure: looks at the disk only to see whether `exeDir` holds Device/.
TAppFolders FindAppFolders(const std::string& exeDir, const std::string& dataRelative, const TEnvLookup& env);

// The folders for `exeDir` with this build's data path and the process environment.
TAppFolders AppFoldersFor(const std::string& exeDir);

// The portable folders of `appDir` (as --app-dir gives them).
TAppFolders PortableFolders(const std::string& appDir);

// Installed: creates the operator's Device/ and Binimg/ folders when missing (missing parents too, mode 0700
// as the XDG base folders want). Portable: nothing. Throws EFileError when a folder cannot be made.
void CreateUserFolders(const TAppFolders& folders);

// Creates the folder that holds `file` (and its missing parents, mode 0700) when it is missing. Throws
// EFileError when it cannot.
void CreateFolderOf(const std::string& file);

// Installed (the session has a SharedDeviceDir): creates the folder of the session's SettingsFile when
// missing, so that serial.ini can be stored on first use. Portable: nothing, the executable's folder is used
// as it is.
void CreateSettingsFolder(const TSession& session);

// Puts the folders into the session (AppDir, DeviceDir, ImageDir, SharedDeviceDir, SettingsFile).
void ApplyAppFolders(TSession& session, const TAppFolders& folders);

} // namespace model
