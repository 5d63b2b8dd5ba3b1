#include "serial/PortList.h"

#include "serial/CPort.h"
#include "serial/SysFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

using sysfiles::FolderNames;
using sysfiles::LinkTargetName;

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const auto fold = [](unsigned char c) { return c < 128 ? std::tolower(c) : c; };
    const bool less =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
            return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
        });
    const bool greater =
        std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) {
            return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
        });
    return less || (!greater && a < b); // names equal but for case still get a fixed order
}

// The first line of a small sysfs attribute, without its line end; "" when it cannot be read. Bytes a device
// chose (its USB strings) may hold anything, so control bytes become '?' to keep a description on one line.
std::string ReadAttribute(const std::string& path) {
    std::string text = sysfiles::FirstLine(path);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return text;
}

// Udev's two folders of names for a serial port: by-id names the adapter, by-path the socket it sits in.
constexpr const char* kByIdFolder = "/serial/by-id";
constexpr const char* kByPathFolder = "/serial/by-path";

bool IsIn(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The first link of `folder`, in listing order, that points at the tty `ttyName`; "" when none does.
std::string LinkTo(const std::string& folder, const std::string& ttyName) {
    int err = 0;
    std::vector<std::string> links = FolderNames(folder, &err);
    std::sort(links.begin(), links.end(), LessIgnoringCase);
    for (const std::string& link : links) {
        if (LinkTargetName(folder + "/" + link) == ttyName) {
            return folder + "/" + link;
        }
    }
    return {};
}

// Fills the USB fields from the device's folder or the nearest parent that is a USB device (a ttyUSB port
// sits under its interface, which sits under the device; a ttyACM port's device link is the interface
// itself).
void ReadUsbDevice(const std::string& deviceLink, const std::string& sysRoot, TPortDescription& d) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::canonical(deviceLink, ec);
    const fs::path top = fs::canonical(sysRoot, ec);
    if (folder.empty() || top.empty()) {
        return;
    }
    for (int up = 0; up <= 4 && folder != top && folder.has_relative_path();
         ++up, folder = folder.parent_path()) {
        if (!fs::exists(folder / "idVendor", ec)) {
            continue;
        }
        d.VendorId = ReadAttribute(folder / "idVendor");
        d.ProductId = ReadAttribute(folder / "idProduct");
        d.Manufacturer = ReadAttribute(folder / "manufacturer");
        d.Product = ReadAttribute(folder / "product");
        d.SerialNumber = ReadAttribute(folder / "serial");
        return;
    }
}

// The bus a port's device link sits on. Newer kernels put every serial port on the "serial-base" bus, under
// its controller on the bus it really sits on (pnp, pci, platform, ...); that one is what tells something.
std::string PortBus(const std::string& deviceLink) {
    std::string bus = LinkTargetName(deviceLink + "/subsystem");
    std::string folder = deviceLink;
    for (int up = 0; up < 3 && bus == "serial-base"; ++up) {
        folder += "/..";
        const std::string above = LinkTargetName(folder + "/subsystem");
        if (above.empty()) {
            break;
        }
        bus = above;
    }
    return bus;
}

} // namespace

std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot) {
    const std::string ttyFolder = sysRoot + "/class/tty";
    int err = 0;
    const std::vector<std::string> ttys = FolderNames(ttyFolder, &err);
    if (err != 0) {
        throw EComPort(CError_RegFailed, err);
    }
    std::vector<std::string> ports;
    for (const std::string& name : ttys) {
        const std::string device = ttyFolder + "/" + name + "/device";
        struct stat st {};
        if (lstat(device.c_str(), &st) != 0) {
            continue; // virtual terminals, pseudo-terminals and the console have no device
        }
        if (PortBus(device) == "platform") {
            continue; // the placeholder UARTs of the platform bus
        }
        ports.push_back(devRoot + "/" + name);
    }
    for (const char* links : {kByIdFolder, kByPathFolder}) {
        const std::string folder = devRoot + links;
        for (const std::string& name : FolderNames(folder, &err)) {
            ports.push_back(folder + "/" + name);
        }
    }
    std::sort(ports.begin(), ports.end(), LessIgnoringCase);
    return ports;
}

std::vector<std::string> ListSerialPorts() {
    return ListSerialPorts("/sys", "/dev");
}

std::string TPortDescription::Text() const {
    std::vector<std::string> parts;
    std::string name = Manufacturer;
    // Many adapters repeat the maker at the start of the product string.
    if (!Product.empty() && Product.compare(0, Manufacturer.size(), Manufacturer) != 0) {
        name += name.empty() ? Product : " " + Product;
    } else if (!Product.empty()) {
        name = Product;
    }
    if (!name.empty()) {
        parts.push_back(name);
    }
    if (IsUsb()) {
        parts.push_back("USB " + VendorId + ":" + ProductId);
    } else if (!Bus.empty()) {
        parts.push_back("serial port on the " + Bus + " bus");
    }
    if (!SerialNumber.empty()) {
        parts.push_back("serial " + SerialNumber);
    }
    // A link entry says first which port it names, then the port's other name.
    const bool isPath = !ByPath.empty() && ByPath == Name;
    if (isPath && !TtyPath.empty()) {
        parts.push_back("path name of " + TtyPath);
    }
    if (!ById.empty() && ById == Name) {
        if (!TtyPath.empty()) {
            parts.push_back("stable name of " + TtyPath);
        }
    } else if (!ById.empty()) {
        parts.push_back("stable name " + ById);
    }
    if (!ByPath.empty() && !isPath) {
        parts.push_back("path name " + ByPath);
    }
    std::string text;
    for (const std::string& part : parts) {
        text += text.empty() ? part : ", " + part;
    }
    return text;
}

TPortDescription DescribeSerialPort(const std::string& path, const std::string& sysRoot,
                                    const std::string& devRoot) {
    TPortDescription d;
    d.Name = path;
    const std::string byIdFolder = devRoot + kByIdFolder;
    const std::string byPathFolder = devRoot + kByPathFolder;
    const bool byId = IsIn(path, byIdFolder);
    const bool byPath = IsIn(path, byPathFolder);
    if (byId || byPath) {
        (byId ? d.ById : d.ByPath) = path;
        d.TtyName = LinkTargetName(path);
        d.TtyPath = d.TtyName.empty() ? std::string() : devRoot + "/" + d.TtyName;
    } else {
        const auto slash = path.find_last_of('/');
        d.TtyName = slash == std::string::npos ? path : path.substr(slash + 1);
        d.TtyPath = path;
    }
    if (d.TtyName.empty()) {
        return d;
    }
    // The port's other names: the first of each folder, in listing order, that points at it.
    if (d.ById.empty()) {
        d.ById = LinkTo(byIdFolder, d.TtyName);
    }
    if (d.ByPath.empty()) {
        d.ByPath = LinkTo(byPathFolder, d.TtyName);
    }
    const std::string device = sysRoot + "/class/tty/" + d.TtyName + "/device";
    d.Bus = PortBus(device);
    ReadUsbDevice(device, sysRoot, d);
    return d;
}

std::vector<TPortDescription> DescribeSerialPorts(const std::string& sysRoot, const std::string& devRoot) {
    std::vector<TPortDescription> descriptions;
    for (const std::string& name : ListSerialPorts(sysRoot, devRoot)) {
        descriptions.push_back(DescribeSerialPort(name, sysRoot, devRoot));
    }
    return descriptions;
}

std::vector<TPortDescription> DescribeSerialPorts() {
    return DescribeSerialPorts("/sys", "/dev");
}

} // namespace serial
