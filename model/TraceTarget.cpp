#include "TraceTarget.h"

#include "DeviceMap.h"
#include "Image.h"
#include "fileio/FileIo.h"

namespace model {

std::string TraceTargetProblem(const TSession& session, const std::string& path,
                               std::vector<std::string> alsoInUse) {
    std::vector<std::string> inUse = std::move(alsoInUse);
    inUse.push_back(session.SettingsFile.empty() ? session.AppDir + "serial.ini" : session.SettingsFile);
    inUse.push_back(session.Device.MapFile);
    inUse.push_back(session.ImageName);
    for (const TUFile& file : session.Files)
        inUse.push_back(file.Path);
    return fileio::TraceTargetProblem(path, inUse, {kMapHeader, kImageHeader});
}

} // namespace model
