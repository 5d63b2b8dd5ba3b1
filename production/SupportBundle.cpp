#include "SupportBundle.h"

#include "BatchUnit.h"
#include "SystemInfo.h"
#include "fileio/FileIo.h"
#include "fileio/ReplaceFile.h"
#include "model/Backup.h"
#include "model/TraceTarget.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <zlib.h>

namespace production {

namespace {

constexpr const char* kFolder = "vantrel-bundle/";
// A part larger than this is cut to its last bytes: a bundle is for reading, not for a whole disk.
constexpr std::uint64_t kPartLimit = 16u << 20;

// The whole file, or its reason for not being had.
bool ReadPart(const std::string& path, std::string& bytes, std::string& why) {
    try {
        bytes = fileio::ReadInputFile(path, kPartLimit);
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

void Add(std::vector<TBundlePart>& parts, std::string part, std::string file, std::string bytes) {
    parts.push_back({std::move(part), std::move(file), std::move(bytes), ""});
}
void Missing(std::vector<TBundlePart>& parts, std::string part, std::string why) {
    parts.push_back({std::move(part), "", "", std::move(why)});
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Octal(std::uint64_t value, std::size_t width) {
    std::string text(width - 1, '0');
    for (std::size_t k = width - 1; k-- > 0 && value > 0; value /= 8)
        text[k] = static_cast<char>('0' + value % 8);
    return text;
}

} // namespace

std::string WithoutSecrets(const std::string& ini) {
    static const char* const kSecretWords[] = {"password", "passwd", "secret", "token", "key", "credential"};
    std::string out;
    std::size_t start = 0;
    while (start < ini.size()) {
        std::size_t end = ini.find('\n', start);
        end = end == std::string::npos ? ini.size() : end + 1;
        std::string line = ini.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '[' && line[0] != ';' && line[0] != '#') {
            const std::string name = Lower(line.substr(0, eq));
            for (const char* word : kSecretWords)
                if (name.find(word) != std::string::npos) {
                    const std::size_t eol = line.find_first_of("\r\n");
                    line = line.substr(0, eq + 1) + (eol == std::string::npos ? "" : line.substr(eol));
                    break;
                }
        }
        out += line;
        start = end;
    }
    return out;
}

std::vector<TBundlePart> CollectBundle(const TBundleInput& in) {
    std::vector<TBundlePart> parts;
    // Versions.
    std::string versions = in.Tool + "\n";
    versions += in.Qt.empty() ? "Qt: not used by this program\n" : "Qt: " + in.Qt + "\n";
    Add(parts, "versions", "versions.txt", versions);

    // The system: distribution and kernel.
    std::string system;
    std::string osRelease, why;
    if (ReadPart("/etc/os-release", osRelease, why))
        system += osRelease + (osRelease.empty() || osRelease.back() == '\n' ? "" : "\n");
    else
        system += "os-release: " + why + "\n";
    struct utsname uts {};
    if (::uname(&uts) == 0)
        system += std::string("kernel: ") + uts.sysname + " " + uts.release + " " + uts.version + " " +
                  uts.machine + "\n";
    Add(parts, "system", "system.txt", system);

    // serial.ini, without its secrets.
    std::string ini;
    if (in.Session && ReadPart(in.Session->SettingsFile, ini, why))
        Add(parts, "serial.ini", "serial.ini", WithoutSecrets(ini));
    else
        Missing(parts, "serial.ini", in.Session ? why : "no settings file");

    // Ports and the user.
    nlohmann::ordered_json ports;
    ports["format"] = 1;
    ports["ports"] = PortsJson(in.Roots);
    ports["user"] = UserJson();
    Add(parts, "ports", "ports.json", ports.dump(2) + "\n");

    if (in.LogText)
        Add(parts, "log pane", "log.txt", *in.LogText);
    else
        Missing(parts, "log pane", "only the window has a log pane");
    if (in.SetText)
        Add(parts, "current set", "set.txt", *in.SetText);
    else
        Missing(parts, "current set",
                in.LogText ? "no parameter set is open" : "only the window holds a set");

    // The backups list, not the backups.
    if (in.Session) {
        std::string list;
        for (const model::TBackupFile& file : model::ListBackups(model::BackupRoot(*in.Session)))
            list += model::BackupTimeText(file.Time) + "  " + RecordText(file.Device) + "  " +
                    (file.Unit.empty() ? "-" : RecordText(file.Unit)) + "  " + RecordText(file.Path) + "\n";
        Add(parts, "backups list", "backups.txt", list);
    }

    // The tail of the batch report.
    if (in.ReportPath.empty()) {
        Missing(parts, "batch report", "no report named (bundle --report FILE)");
    } else if (std::string report; ReadPart(in.ReportPath, report, why)) {
        std::size_t at = report.size();
        for (std::size_t lines = 0; at > 0 && lines < kBundleReportLines;)
            if (report[--at] == '\n' && at + 1 < report.size())
                ++lines;
        if (at > 0 || report[0] == '\n')
            report = report.substr(at + 1);
        Add(parts, "batch report", "batch-report.txt", report);
    } else {
        Missing(parts, "batch report", why);
    }

    // The newest traces.
    if (in.TraceFolder.empty()) {
        Missing(parts, "traces", "no trace folder");
    } else if (DIR* dir = ::opendir(in.TraceFolder.c_str())) {
        std::vector<std::pair<std::time_t, std::string>> traces;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string path = in.TraceFolder + "/" + entry->d_name;
            struct stat st {};
            if (entry->d_name[0] != '.' && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                traces.emplace_back(st.st_mtime, entry->d_name);
        }
        ::closedir(dir);
        std::sort(traces.begin(), traces.end(), [](const auto& a, const auto& b) { return a > b; });
        if (traces.size() > kBundleTraces)
            traces.resize(kBundleTraces);
        if (traces.empty())
            Missing(parts, "traces", "no trace files in " + RecordText(in.TraceFolder));
        for (const auto& [time, name] : traces) {
            std::string bytes;
            if (ReadPart(in.TraceFolder + "/" + name, bytes, why))
                Add(parts, "trace " + RecordText(name), "traces/" + name, bytes);
            else
                Missing(parts, "trace " + RecordText(name), why);
        }
    } else {
        Missing(parts, "traces", RecordText(in.TraceFolder) + ": " + std::strerror(errno));
    }
    return parts;
}

nlohmann::ordered_json BundleManifest(const std::vector<TBundlePart>& parts, const std::string& tool,
                                      std::time_t created) {
    nlohmann::ordered_json doc;
    doc["format"] = 1;
    doc["command"] = "bundle";
    doc["tool"] = RecordText(tool);
    char when[32];
    std::tm utc{};
    gmtime_r(&created, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    doc["created"] = when;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    list.push_back({{"part", "manifest"},
                    {"file", std::string(kFolder) + "manifest.json"},
                    {"included", true},
                    {"why", nullptr}});
    for (const TBundlePart& part : parts)
        list.push_back({{"part", RecordText(part.Part)},
                        {"file", part.Included() ? nlohmann::ordered_json(RecordText(kFolder + part.File))
                                                 : nlohmann::ordered_json()},
                        {"included", part.Included()},
                        {"why", part.Included() ? nlohmann::ordered_json()
                                                : nlohmann::ordered_json(RecordText(part.Why))}});
    doc["parts"] = std::move(list);
    return doc;
}

std::string TarGz(const std::vector<std::pair<std::string, std::string>>& files, std::time_t mtime) {
    std::string tar;
    for (const auto& [name, bytes] : files) {
        if (name.size() > 99)
            throw std::runtime_error("The name \"" + name + "\" is too long for the archive");
        char header[512] = {};
        std::memcpy(header, name.data(), name.size());
        std::memcpy(header + 100, "0000644", 7);
        std::memcpy(header + 108, "0000000", 7);
        std::memcpy(header + 116, "0000000", 7);
        const std::string size = Octal(bytes.size(), 12);
        std::memcpy(header + 124, size.data(), size.size());
        const std::string time = Octal(static_cast<std::uint64_t>(mtime), 12);
        std::memcpy(header + 136, time.data(), time.size());
        std::memset(header + 148, ' ', 8);
        header[156] = '0';
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        std::memcpy(header + 265, "root", 4);
        std::memcpy(header + 297, "root", 4);
        unsigned sum = 0;
        for (unsigned char c : header)
            sum += c;
        const std::string check = Octal(sum, 7);
        std::memcpy(header + 148, check.data(), check.size());
        header[155] = ' ';
        tar.append(header, sizeof header);
        tar += bytes;
        tar.append((512 - bytes.size() % 512) % 512, '\0');
    }
    tar.append(1024, '\0');

    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Cannot compress the bundle");
    std::string out(deflateBound(&z, static_cast<uLong>(tar.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(tar.data());
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    const std::size_t written = out.size() - z.avail_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END)
        throw std::runtime_error("Cannot compress the bundle");
    out.resize(written);
    return out;
}

void WriteBundle(const model::TSession& session, const std::string& path,
                 const std::vector<TBundlePart>& parts, const std::string& tool, std::time_t created) {
    // As a trace file: never one of the session's files, a map or an image.
    const std::string problem = model::TraceTargetProblem(session, path, {});
    if (!problem.empty())
        throw std::runtime_error(problem);
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(std::string(kFolder) + "manifest.json",
                       BundleManifest(parts, tool, created).dump(2) + "\n");
    for (const TBundlePart& part : parts)
        if (part.Included())
            files.emplace_back(kFolder + part.File, part.Bytes);
    fileio::TReplaceFile file(path);
    file.Write(TarGz(files, created));
    file.Commit();
}

} // namespace production
