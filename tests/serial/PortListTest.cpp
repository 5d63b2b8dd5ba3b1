// Listing the serial ports from a sysfs and /dev tree that the test builds itself.
#include "serial/PortList.h"

#include "PtyFixture.h"
#include "serial/CPort.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace serial {
namespace {

namespace fs = std::filesystem;

// A tty entry as sysfs has it: class/tty/<name> with an optional device link whose subsystem names the bus.
void AddTty(const fs::path& sys, const std::string& name, const std::string& bus) {
    const fs::path entry = sys / "class/tty" / name;
    fs::create_directories(entry);
    if (bus.empty()) {
        return;
    }
    const fs::path device = sys / "devices" / (name + "-dev");
    fs::create_directories(device);
    fs::create_directory_symlink(device, entry / "device");
    fs::create_directory_symlink("../../../bus/" + bus,
                                 device / "subsystem"); // dangling is fine for readlink
}

TEST(PortList, ListsRealPortsAndStableNamesSortedIgnoringCase) {
    const test::TTempDir dir;
    const fs::path sys = dir.File("sys");
    const fs::path dev = dir.File("dev");
    AddTty(sys, "ttyS0", "pnp");
    AddTty(sys, "ttyS4", "platform"); // placeholder UART
    AddTty(sys, "tty0", "");          // virtual terminal: no device
    AddTty(sys, "ttyUSB0", "usb-serial");
    AddTty(sys, "ttyACM0", "usb");
    AddTty(sys, "COM1", "pnp");
    AddTty(sys, "COM10", "pnp");
    AddTty(sys, "COM2", "pnp");
    AddTty(sys, "com3", "pnp");
    fs::create_directories(dev / "serial/by-id");
    test::WriteFile((dev / "serial/by-id/usb-FTDI_A").string(), "");
    test::WriteFile((dev / "serial/by-id/usb-ftdi_b").string(), "");
    fs::create_directories(dev / "serial/by-path");
    test::WriteFile((dev / "serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0").string(), "");

    const std::string d = dev.string();
    EXPECT_EQ(ListSerialPorts(sys.string(), d),
              (std::vector<std::string>{d + "/COM1", d + "/COM10", d + "/COM2", d + "/com3",
                                        d + "/serial/by-id/usb-FTDI_A", d + "/serial/by-id/usb-ftdi_b",
                                        d + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
                                        d + "/ttyACM0", d + "/ttyS0", d + "/ttyUSB0"}));
}

TEST(PortList, NoPortsAndNoByIdFolderGiveAnEmptyList) {
    const test::TTempDir dir;
    fs::create_directories(dir.File("sys/class/tty"));
    EXPECT_TRUE(ListSerialPorts(dir.File("sys"), dir.File("dev")).empty());
}

TEST(PortList, UnreadableListFailsWithTwentyThree) {
    const test::TTempDir dir;
    try {
        ListSerialPorts(dir.File("nosys"), dir.File("dev"));
        ADD_FAILURE() << "no error";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.ErrorNumber(), 23);
        EXPECT_EQ(e.SystemErrorNumber(), ENOENT);
        EXPECT_STREQ(e.what(), "Registry error (win error code: 2)");
    }
}

TEST(PortList, ThisMachineCanBeListed) {
    if (!fs::exists("/sys/class/tty")) {
        GTEST_SKIP() << "no sysfs here";
    }
    for (const std::string& name : ListSerialPorts()) {
        EXPECT_EQ(name.rfind("/dev/", 0), 0u) << name;
        EXPECT_EQ(name.find("/pts/"), std::string::npos) << name;
    }
}

} // namespace
} // namespace serial
