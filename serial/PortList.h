#pragma once
// The serial ports present on this machine, for the setup dialog's port list, and what sysfs and udev's links
// tell about each of them.

#include <string>
#include <vector>

namespace serial {

// The device paths of the serial ports present, sorted as texts ignoring the case of ASCII letters: every
// entry of <sysRoot>/class/tty that has a "device" link, except those whose device sits on the platform bus
// (the placeholder UARTs that are not real ports), as <devRoot>/<name>; then udev's names in
// <devRoot>/serial/by-id (stable across re-plugging: they name the adapter) and <devRoot>/serial/by-path
// (they name the socket the adapter is plugged into, whichever adapter it is). Pseudo-terminals never appear.
// Raises EComPort 23 (with errno) when <sysRoot>/class/tty cannot be read; a missing by-id or by-path folder
// is no error.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& devRoot);
// ListSerialPorts("/sys", "/dev").
std::vector<std::string> ListSerialPorts();

// What is known of one port beside its name. Every text is one line: control bytes that a USB device may put
// in its strings are shown as '?'. Fields are empty when unknown.
struct TPortDescription {
    std::string Name;    // the path as given (as ListSerialPorts lists it)
    std::string TtyName; // the kernel's name, e.g. "ttyUSB0" (for a by-id link: the name it points at)
    std::string TtyPath; // <devRoot>/<TtyName>
    std::string ById;    // the stable <devRoot>/serial/by-id name of the port (a by-id entry: itself)
    std::string ByPath;  // the <devRoot>/serial/by-path name of the port's socket (a by-path entry: itself)
    std::string Bus;     // the bus of the device: "usb-serial", "usb", "pnp", "pci", ... (for a port on the
                         // "serial-base" bus: the bus of its controller)
    std::string VendorId, ProductId;                 // USB ids as sysfs has them, 4 hex digits
    std::string Manufacturer, Product, SerialNumber; // USB strings

    bool IsUsb() const { return !VendorId.empty(); }
    // One line for the port list, e.g. "FTDI FT232R USB UART, USB 0403:6001, serial A50285BI, stable name
    // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0, path name
    // /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"; a by-id entry says "stable name of
    // /dev/ttyUSB0" instead of its own name, a by-path entry "path name of /dev/ttyUSB0"; a port off USB says
    // "serial port on the pnp bus"; "" when nothing is known.
    std::string Text() const;
};

// The description of the port at `path` (a <devRoot>/<name> path, a by-id or a by-path link). The USB strings
// and ids come from the first of the device's sysfs folder and its parents (at most four up) that has
// "idVendor". Never throws: what cannot be read stays empty.
TPortDescription DescribeSerialPort(const std::string& path, const std::string& sysRoot,
                                    const std::string& devRoot);
// ListSerialPorts(sysRoot, devRoot) with a description per name, in the same order. Raises as it does.
std::vector<TPortDescription> DescribeSerialPorts(const std::string& sysRoot, const std::string& devRoot);
// DescribeSerialPorts("/sys", "/dev").
std::vector<TPortDescription> DescribeSerialPorts();

} // namespace serial
