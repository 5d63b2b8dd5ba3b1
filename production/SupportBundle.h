#pragma once
// The support bundle: what the tool saw, gathered into one gzip-compressed tar file that the operator hands
// over (vantrel-cli bundle OUT.tar.gz; the window's Help > Save Support Bundle...). Nothing is sent anywhere.
//
// The archive holds one folder, "vantrel-bundle/", with:
//   manifest.json     {"format": 1, "command": "bundle", "tool", "created", "parts": [{"part", "file",
//                     "included", "why"}]}: every part, with the file it is in, or why it could not be had
//   versions.txt      the tool's version and Qt's (the window's; vantrel-cli does not use Qt)
//   system.txt        the distribution (/etc/os-release) and the kernel (uname)
//   serial.ini        the port settings, with the value of every key that names a secret blanked
//   ports.json        the ports with their stable names, owners and modes, and the user's groups
//   log.txt           the window's log pane (the window only)
//   set.txt           the parameter set open in the window, as an image file (the window only)
//   backups.txt       the list of the backups (not the backups)
//   batch-report.txt  the last lines of the batch report named
//   traces/NAME       the newest trace files of the trace folder, when there is one
// A part that cannot be had (a file that is not there or cannot be read) is left out and named in the
// manifest with its reason.

#include "model/Session.h"
#include "serial/PortHints.h"

#include <cstddef>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace production {

struct TBundlePart {
    std::string Part;  // what it is, e.g. "serial.ini", "log pane"
    std::string File;  // its name in the archive, below "vantrel-bundle/"; empty when not included
    std::string Bytes; // its content
    std::string Why;   // when not included: why
    bool Included() const { return !File.empty(); }
};

struct TBundleInput {
    const model::TSession* Session = nullptr; // the folders and serial.ini (AppDir, SettingsFile, Backups)
    std::string Tool;                         // "vantrel-cli 1.0.0 (Build: 364)"
    std::string Qt;                           // Qt's version; empty: the front end does not use Qt
    const std::string* LogText = nullptr;     // the log pane's text; null: no log pane
    const std::string* SetText = nullptr;     // the open set as an image file; null: none open
    std::string ReportPath;                   // a batch report whose tail is wanted; empty: none
    std::string TraceFolder;                  // the folder of the trace files; empty: none
    serial::TSystemRoots Roots;
};

// The newest trace files kept in a bundle, and the last lines of a batch report.
inline constexpr std::size_t kBundleTraces = 10;
inline constexpr std::size_t kBundleReportLines = 50;

// Gathers every part; never throws for a part that cannot be had.
std::vector<TBundlePart> CollectBundle(const TBundleInput& input);

// The manifest document (also the part "manifest.json" of the archive).
nlohmann::ordered_json BundleManifest(const std::vector<TBundlePart>& parts, const std::string& tool,
                                      std::time_t created);

// serial.ini with the value of every key whose name says it holds a secret (password, passwd, secret, token,
// key, credential; any letter case) blanked: "Password=" stays, its text goes.
std::string WithoutSecrets(const std::string& ini);

// A ustar archive of `files` (name, bytes; modes 0644, owner 0, dated `mtime`), gzip-compressed.
std::string TarGz(const std::vector<std::pair<std::string, std::string>>& files, std::time_t mtime);

// Writes the bundle to `path` through fileio's replace routine (never over a map or an image, never over a
// file the session uses). Throws EFileError / std::runtime_error.
void WriteBundle(const model::TSession& session, const std::string& path,
                 const std::vector<TBundlePart>& parts, const std::string& tool, std::time_t created);

} // namespace production
