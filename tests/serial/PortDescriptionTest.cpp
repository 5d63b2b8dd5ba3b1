// Port descriptions from a sysfs tree and a /dev tree that the test builds itself, laid out as the kernel and
// udev lay them out for a USB serial adapter, a USB modem-class board and a built-in port.
#include "PtyFixture.h"
#include "serial/PortList.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace serial {
namespace {

namespace fs = std::filesystem;

struct TUsbDevice {
    std::string Vendor, Product, Manufacturer, ProductName, Serial;
};

class TFakeSystem {
public:
    TFakeSystem() : Sys(Dir.File("sys")), Dev(Dir.File("dev")) {
        fs::create_directories(Sys + "/class/tty");
        fs::create_directories(Dev);
    }

    // A USB device folder with its attributes (empty ones are left out, as sysfs leaves out missing strings).
    fs::path AddUsbDevice(const std::string& busPath, const TUsbDevice& usb) {
        const fs::path folder = fs::path(Sys) / "devices/pci0000:00/0000:00:14.0/usb1" / busPath;
        fs::create_directories(folder);
        const std::pair<const char*, const std::string*> attributes[] = {{"idVendor", &usb.Vendor},
                                                                         {"idProduct", &usb.Product},
                                                                         {"manufacturer", &usb.Manufacturer},
                                                                         {"product", &usb.ProductName},
                                                                         {"serial", &usb.Serial}};
        for (const auto& [name, value] : attributes) {
            if (!value->empty()) {
                test::WriteFile((folder / name).string(), *value + "\n");
            }
        }
        return folder;
    }

    // class/tty/<name>/device -> `device`, whose subsystem link names `bus`.
    void AddTty(const std::string& name, const fs::path& device, const std::string& bus) {
        fs::create_directories(device);
        fs::create_directories(fs::path(Sys) / "class/tty" / name);
        fs::create_directory_symlink(device, fs::path(Sys) / "class/tty" / name / "device");
        fs::create_directory_symlink(fs::path(Sys) / "bus" / bus, device / "subsystem");
    }

    // A udev link in /dev/serial/by-id, relative as udev makes it.
    void AddById(const std::string& link, const std::string& tty) { AddLink("by-id", link, tty); }
    // A udev link in /dev/serial/by-path, named after the socket.
    void AddByPath(const std::string& link, const std::string& tty) { AddLink("by-path", link, tty); }

    void AddLink(const std::string& folder, const std::string& link, const std::string& tty) {
        fs::create_directories(Dev + "/serial/" + folder);
        fs::create_symlink("../../" + tty, Dev + "/serial/" + folder + "/" + link);
    }

    test::TTempDir Dir;
    std::string Sys, Dev;
};

constexpr const char* kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// An FTDI adapter (ttyUSB0 under its interface), an Arduino (ttyACM0 is the interface), a built-in ttyS0.
void AddThreePorts(TFakeSystem& s) {
    const fs::path ftdi = s.AddUsbDevice("1-2", {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"});
    s.AddTty("ttyUSB0", ftdi / "1-2:1.0/ttyUSB0", "usb-serial");
    const fs::path uno = s.AddUsbDevice("1-3", {"2341", "0043", "Arduino (www.arduino.cc)", "", "7543"});
    s.AddTty("ttyACM0", uno / "1-3:1.0", "usb");
    s.AddTty("ttyS0", fs::path(s.Sys) / "devices/pnp0/00:01", "pnp");
    s.AddById(kFtdiById, "ttyUSB0");
}

TEST(PortDescription, EachListedPortIsDescribedInListOrder) {
    TFakeSystem s;
    AddThreePorts(s);
    const std::string d = s.Dev;
    const std::string byId = d + "/serial/by-id/" + kFtdiById;

    const std::vector<TPortDescription> ports = DescribeSerialPorts(s.Sys, s.Dev);
    std::vector<std::string> names;
    for (const TPortDescription& p : ports) {
        names.push_back(p.Name);
    }
    EXPECT_EQ(names, ListSerialPorts(s.Sys, s.Dev));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {byId, "FTDI FT232R USB UART, USB 0403:6001, serial A50285BI, stable name of " + d + "/ttyUSB0"},
        {d + "/ttyACM0", "Arduino (www.arduino.cc), USB 2341:0043, serial 7543"},
        {d + "/ttyS0", "serial port on the pnp bus"},
        {d + "/ttyUSB0", "FTDI FT232R USB UART, USB 0403:6001, serial A50285BI, stable name " + byId},
    };
    ASSERT_EQ(ports.size(), expected.size());
    for (std::size_t k = 0; k < ports.size(); ++k) {
        EXPECT_EQ(ports[k].Name, expected[k].first);
        EXPECT_EQ(ports[k].Text(), expected[k].second) << ports[k].Name;
    }
}

TEST(PortDescription, SocketNamesAreListedAndDescribedBesideTheStableNames) {
    TFakeSystem s;
    AddThreePorts(s);
    // The FTDI adapter in socket 2 of the first controller, the Arduino in socket 3; the built-in port has
    // no socket name.
    constexpr const char* kFtdiSocket = "pci-0000:00:14.0-usb-0:2:1.0-port0";
    constexpr const char* kUnoSocket = "pci-0000:00:14.0-usb-0:3:1.0";
    s.AddByPath(kFtdiSocket, "ttyUSB0");
    s.AddByPath(kUnoSocket, "ttyACM0");
    const std::string d = s.Dev;
    const std::string byId = d + "/serial/by-id/" + kFtdiById;
    const std::string ftdiPath = d + "/serial/by-path/" + kFtdiSocket;
    const std::string unoPath = d + "/serial/by-path/" + kUnoSocket;

    const std::vector<std::pair<std::string, std::string>> expected = {
        {byId, "FTDI FT232R USB UART, USB 0403:6001, serial A50285BI, stable name of " + d +
                   "/ttyUSB0, path name " + ftdiPath},
        {ftdiPath, "FTDI FT232R USB UART, USB 0403:6001, serial A50285BI, path name of " + d +
                       "/ttyUSB0, stable name " + byId},
        {unoPath, "Arduino (www.arduino.cc), USB 2341:0043, serial 7543, path name of " + d + "/ttyACM0"},
        {d + "/ttyACM0", "Arduino (www.arduino.cc), USB 2341:0043, serial 7543, path name " + unoPath},
        {d + "/ttyS0", "serial port on the pnp bus"},
        {d + "/ttyUSB0", "FTDI FT232R USB UART, USB 0403:6001, serial A50285BI, stable name " + byId +
                             ", path name " + ftdiPath},
    };
    const std::vector<TPortDescription> ports = DescribeSerialPorts(s.Sys, s.Dev);
    ASSERT_EQ(ports.size(), expected.size());
    for (std::size_t k = 0; k < ports.size(); ++k) {
        EXPECT_EQ(ports[k].Name, expected[k].first);
        EXPECT_EQ(ports[k].Text(), expected[k].second) << ports[k].Name;
    }
    // Every name of the adapter leads to the same three names.
    for (const std::string& name : {byId, ftdiPath, d + "/ttyUSB0"}) {
        const TPortDescription p = DescribeSerialPort(name, s.Sys, s.Dev);
        EXPECT_EQ(p.TtyPath, d + "/ttyUSB0") << name;
        EXPECT_EQ(p.ById, byId) << name;
        EXPECT_EQ(p.ByPath, ftdiPath) << name;
    }
    // A socket whose adapter has gone says what it pointed at; the folder itself is no socket name.
    s.AddByPath("pci-0000:00:14.0-usb-0:4:1.0-port0", "ttyUSB5");
    EXPECT_EQ(
        DescribeSerialPort(d + "/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0", s.Sys, s.Dev).Text(),
        "path name of " + d + "/ttyUSB5");
    EXPECT_EQ(DescribeSerialPort(d + "/serial/by-path", s.Sys, s.Dev).ByPath, "");
}

TEST(PortDescription, FieldsOfAUsbAdapterAndItsStableName) {
    TFakeSystem s;
    AddThreePorts(s);
    const TPortDescription usb = DescribeSerialPort(s.Dev + "/ttyUSB0", s.Sys, s.Dev);
    EXPECT_EQ(usb.TtyName, "ttyUSB0");
    EXPECT_EQ(usb.Bus, "usb-serial");
    EXPECT_EQ(usb.ById, s.Dev + "/serial/by-id/" + kFtdiById);
    EXPECT_EQ(usb.VendorId, "0403");
    EXPECT_EQ(usb.ProductId, "6001");
    EXPECT_EQ(usb.Manufacturer, "FTDI");
    EXPECT_EQ(usb.Product, "FT232R USB UART");
    EXPECT_EQ(usb.SerialNumber, "A50285BI");
    EXPECT_TRUE(usb.IsUsb());

    // The stable name resolves to the same port.
    const TPortDescription link = DescribeSerialPort(usb.ById, s.Sys, s.Dev);
    EXPECT_EQ(link.TtyName, "ttyUSB0");
    EXPECT_EQ(link.TtyPath, s.Dev + "/ttyUSB0");
    EXPECT_EQ(link.SerialNumber, "A50285BI");

    const TPortDescription builtIn = DescribeSerialPort(s.Dev + "/ttyS0", s.Sys, s.Dev);
    EXPECT_FALSE(builtIn.IsUsb());
    EXPECT_EQ(builtIn.ById, "");
}

TEST(PortDescription, APortOnTheSerialBaseBusTellsTheBusOfItsController) {
    TFakeSystem s;
    // As newer kernels have it: the port device and its controller on "serial-base", under the pnp device.
    const fs::path pnp = fs::path(s.Sys) / "devices/pnp0/00:02";
    s.AddTty("ttyS1", pnp / "00:02:0/00:02:0.0", "serial-base");
    fs::create_directory_symlink(fs::path(s.Sys) / "bus/serial-base", pnp / "00:02:0/subsystem");
    fs::create_directory_symlink(fs::path(s.Sys) / "bus/pnp", pnp / "subsystem");
    const TPortDescription d = DescribeSerialPort(s.Dev + "/ttyS1", s.Sys, s.Dev);
    EXPECT_EQ(d.Bus, "pnp");
    EXPECT_EQ(d.Text(), "serial port on the pnp bus");

    // With no bus above it the port keeps what it has.
    s.AddTty("ttyS2", fs::path(s.Sys) / "devices/odd/ttyS2", "serial-base");
    EXPECT_EQ(DescribeSerialPort(s.Dev + "/ttyS2", s.Sys, s.Dev).Bus, "serial-base");
}

TEST(PortDescription, PlaceholderUartsOnTheSerialBaseBusAreNotListed) {
    TFakeSystem s;
    AddThreePorts(s);
    // serial8250's placeholder ports as newer kernels have them: on "serial-base", under the platform device.
    const fs::path platform = fs::path(s.Sys) / "devices/platform/serial8250";
    s.AddTty("ttyS5", platform / "serial8250:0/serial8250:0.5", "serial-base");
    fs::create_directory_symlink(fs::path(s.Sys) / "bus/serial-base", platform / "serial8250:0/subsystem");
    fs::create_directory_symlink(fs::path(s.Sys) / "bus/platform", platform / "subsystem");
    for (const std::string& name : ListSerialPorts(s.Sys, s.Dev)) {
        EXPECT_EQ(name.find("ttyS5"), std::string::npos) << name;
    }
    EXPECT_EQ(ListSerialPorts(s.Sys, s.Dev).size(), 4u); // ttyACM0, ttyS0, ttyUSB0 and the by-id name
}

TEST(PortDescription, DeviceStringsStayOnOneLine) {
    TFakeSystem s;
    const fs::path odd = s.AddUsbDevice("1-4", {"1a86", "7523", "\x1b[2J", "USB\tSerial\r\nfake", "1\x7f"});
    s.AddTty("ttyUSB3", odd / "1-4:1.0/ttyUSB3", "usb-serial");
    const TPortDescription d = DescribeSerialPort(s.Dev + "/ttyUSB3", s.Sys, s.Dev);
    // sysfs attributes end at their first line; control bytes in the rest show as '?'.
    EXPECT_EQ(d.Text(), "?[2J USB?Serial, USB 1a86:7523, serial 1?");
}

TEST(PortDescription, WhatCannotBeFoundStaysEmpty) {
    TFakeSystem s;
    const struct {
        const char* Name;
        std::string Path;
    } cases[] = {{"no sysfs entry", s.Dev + "/ttyUSB7"},
                 {"a dangling stable name", s.Dev + "/serial/by-id/usb-gone"},
                 {"a bare word", "ttyUSB7"}};
    s.AddById("usb-gone", "ttyUSB9");
    for (const auto& c : cases) {
        const TPortDescription d = DescribeSerialPort(c.Path, s.Sys, s.Dev);
        EXPECT_FALSE(d.IsUsb()) << c.Name;
        EXPECT_EQ(d.Bus, "") << c.Name;
        EXPECT_EQ(d.Name, c.Path) << c.Name;
    }
    EXPECT_EQ(DescribeSerialPort(s.Dev + "/ttyUSB7", s.Sys, s.Dev).Text(), "");
    EXPECT_EQ(DescribeSerialPort(s.Dev + "/serial/by-id/usb-gone", s.Sys, s.Dev).Text(),
              "stable name of " + s.Dev + "/ttyUSB9");
}

TEST(PortDescription, TextJoinsWhatIsKnown) {
    const struct {
        TPortDescription Port;
        const char* Text;
    } cases[] = {
        {{"/dev/ttyUSB0", "ttyUSB0", "/dev/ttyUSB0", "", "", "usb-serial", "10c4", "ea60", "Silicon Labs",
          "Silicon Labs CP2102 USB to UART", ""},
         "Silicon Labs CP2102 USB to UART, USB 10c4:ea60"},
        {{"/dev/ttyUSB1", "ttyUSB1", "/dev/ttyUSB1", "", "", "usb-serial", "067b", "2303", "", "", ""},
         "USB 067b:2303"},
        {{"/dev/ttyACM1", "ttyACM1", "/dev/ttyACM1", "", "", "usb", "2e8a", "000a", "Raspberry Pi", "Pico",
          "E66"},
         "Raspberry Pi Pico, USB 2e8a:000a, serial E66"},
        {{"/dev/ttyS1", "ttyS1", "/dev/ttyS1", "", "", "pci", "", "", "", "", ""},
         "serial port on the pci bus"},
        {{"/dev/ttyS2", "ttyS2", "/dev/ttyS2", "", "", "", "", "", "", "", ""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Port.Text(), c.Text) << c.Port.Name;
    }
}

TEST(PortDescription, ThisMachineCanBeDescribed) {
    if (!fs::exists("/sys/class/tty")) {
        GTEST_SKIP() << "no sysfs here";
    }
    const std::vector<TPortDescription> ports = DescribeSerialPorts();
    ASSERT_EQ(ports.size(), ListSerialPorts().size());
    for (const TPortDescription& p : ports) {
        EXPECT_EQ(p.Text().find_first_of("\r\n"), std::string::npos) << p.Name;
    }
}

} // namespace
} // namespace serial
