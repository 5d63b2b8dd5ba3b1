// TCGETS2 lives apart from PtyFixture.cpp: <asm/termbits.h> clashes with <termios.h>.
#include "PtyFixture.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>
#include <system_error>

namespace serial::test {

TLineView ReadLineView(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        throw std::system_error(errno, std::generic_category(), "TCGETS2");
    }
    TLineView view;
    view.InputSpeed = tio.c_ispeed;
    view.OutputSpeed = tio.c_ospeed;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        view.DataBits = 5;
        break;
    case CS6:
        view.DataBits = 6;
        break;
    case CS7:
        view.DataBits = 7;
        break;
    default:
        view.DataBits = 8;
        break;
    }
    view.ParityEnable = (tio.c_cflag & PARENB) != 0;
    view.ParityOdd = (tio.c_cflag & PARODD) != 0;
    view.MarkSpace = (tio.c_cflag & CMSPAR) != 0;
    view.TwoStopBits = (tio.c_cflag & CSTOPB) != 0;
    view.CtsRts = (tio.c_cflag & CRTSCTS) != 0;
    view.Local = (tio.c_cflag & CLOCAL) != 0;
    view.Read = (tio.c_cflag & CREAD) != 0;
    view.XonOut = (tio.c_iflag & IXON) != 0;
    view.XonIn = (tio.c_iflag & IXOFF) != 0;
    view.ParityCheck = (tio.c_iflag & INPCK) != 0;
    view.StartChar = tio.c_cc[VSTART];
    view.StopChar = tio.c_cc[VSTOP];
    view.Canonical = (tio.c_lflag & ICANON) != 0;
    view.Echo = (tio.c_lflag & ECHO) != 0;
    view.OutputProcessing = (tio.c_oflag & OPOST) != 0;
    return view;
}

} // namespace serial::test
