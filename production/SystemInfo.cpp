#include "SystemInfo.h"

#include "BatchUnit.h"
#include "serial/PortList.h"

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace production {

namespace {

std::string GroupName(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr != nullptr && gr->gr_name != nullptr ? RecordText(gr->gr_name) : std::to_string(gid);
}

std::string UserName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw != nullptr && pw->pw_name != nullptr ? RecordText(pw->pw_name) : std::to_string(uid);
}

} // namespace

nlohmann::ordered_json PortsJson(const serial::TSystemRoots& roots) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const serial::TPortDescription& port : serial::DescribeSerialPorts(roots.Sys, roots.Dev)) {
        nlohmann::ordered_json item;
        item["name"] = RecordText(port.Name);
        item["tty"] = RecordText(port.TtyName);
        item["byId"] = RecordText(port.ById);
        item["byPath"] = RecordText(port.ByPath);
        item["bus"] = RecordText(port.Bus);
        item["vendorId"] = RecordText(port.VendorId);
        item["productId"] = RecordText(port.ProductId);
        item["manufacturer"] = RecordText(port.Manufacturer);
        item["product"] = RecordText(port.Product);
        item["serialNumber"] = RecordText(port.SerialNumber);
        item["text"] = RecordText(port.Text());
        struct stat st {};
        const std::string node = port.TtyPath.empty() ? port.Name : port.TtyPath;
        if (::stat(node.c_str(), &st) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            item["owner"] = UserName(st.st_uid);
            item["group"] = GroupName(st.st_gid);
            item["mode"] = mode;
        } else {
            item["owner"] = nullptr;
            item["group"] = nullptr;
            item["mode"] = nullptr;
        }
        list.push_back(std::move(item));
    }
    return list;
}

nlohmann::ordered_json UserJson() {
    nlohmann::ordered_json user;
    user["name"] = UserName(::getuid());
    user["uid"] = static_cast<long long>(::getuid());
    std::vector<gid_t> gids{::getegid()};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, more.data());
        for (int k = 0; k < got; ++k)
            if (more[static_cast<std::size_t>(k)] != gids.front())
                gids.push_back(more[static_cast<std::size_t>(k)]);
    }
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (gid_t gid : gids)
        groups.push_back(GroupName(gid));
    user["groups"] = std::move(groups);
    return user;
}

} // namespace production
