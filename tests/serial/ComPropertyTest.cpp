// Text forms of the settings and the bound drop-down list logic.
#include "serial/ComProperty.h"

#include <gtest/gtest.h>

namespace serial {
namespace {

TEST(ComPropertyTexts, TablesInValueOrder) {
    EXPECT_EQ(BaudRateTexts(), (std::vector<std::string>{"Custom", "110", "300", "600", "1200", "2400",
                                                         "4800", "9600", "14400", "19200", "38400", "56000",
                                                         "57600", "115200", "128000", "256000"}));
    EXPECT_EQ(DataBitsTexts(), (std::vector<std::string>{"5", "6", "7", "8"}));
    EXPECT_EQ(StopBitsTexts(), (std::vector<std::string>{"1", "1.5", "2"}));
    EXPECT_EQ(ParityTexts(), (std::vector<std::string>{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(FlowControlTexts(), (std::vector<std::string>{"Hardware", "Software", "None", "Custom"}));
    // Every value goes to its text and back.
    for (int i = 0; i <= br256000; ++i) {
        EXPECT_EQ(StrToBaudRate(BaudRateToStr(static_cast<TBaudRate>(i))), i);
    }
    for (int i = 0; i <= prSpace; ++i) {
        EXPECT_EQ(StrToParity(ParityToStr(static_cast<TParityBits>(i))), i);
    }
    EXPECT_EQ(BaudRateToStr(static_cast<TBaudRate>(99)), "");
}

TEST(ComPropertyTexts, TextToValueIgnoresCaseAndFallsBack) {
    struct TCase {
        const char* Text;
        TBaudRate Baud;
        TDataBits Data;
        TStopBits Stop;
        TParityBits Parity;
        TFlowControl Flow;
    };
    const TCase cases[] = {
        {"", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"abc", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"even", br9600, dbEight, sbOneStopBit, prEven, fcCustom},
        {"SPACE", br9600, dbEight, sbOneStopBit, prSpace, fcCustom},
        {"custom", brCustom, dbEight, sbOneStopBit, prNone, fcCustom},
        {"hardware", br9600, dbEight, sbOneStopBit, prNone, fcHardware},
        {"NoNe", br9600, dbEight, sbOneStopBit, prNone, fcNone},
        {"1.5", br9600, dbEight, sbOne5StopBits, prNone, fcCustom},
        {"2", br9600, dbEight, sbTwoStopBits, prNone, fcCustom},
        {"5", br9600, dbFive, sbOneStopBit, prNone, fcCustom},
        {"110", br110, dbEight, sbOneStopBit, prNone, fcCustom},
        {"115200", br115200, dbEight, sbOneStopBit, prNone, fcCustom},
        {" 115200", br9600, dbEight, sbOneStopBit, prNone, fcCustom}, // no trimming here
        {"1", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"\xC9VEN", br9600, dbEight, sbOneStopBit, prNone, fcCustom}, // only ASCII letters fold
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(StrToBaudRate(c.Text), c.Baud) << c.Text;
        EXPECT_EQ(StrToDataBits(c.Text), c.Data) << c.Text;
        EXPECT_EQ(StrToStopBits(c.Text), c.Stop) << c.Text;
        EXPECT_EQ(StrToParity(c.Text), c.Parity) << c.Text;
        EXPECT_EQ(StrToFlowControl(c.Text), c.Flow) << c.Text;
    }
}

TEST(ComPropertyBinding, FillsEntriesAndStartsWithTheFirstValue) {
    const TComPropertyBinding none;
    EXPECT_EQ(none.ComProperty(), TComProperty::cpNone);
    EXPECT_TRUE(none.Entries().empty());
    EXPECT_EQ(none.PendingText(), "");

    TComPropertyBinding baud(TComProperty::cpBaudRate);
    EXPECT_EQ(baud.Entries(), BaudRateTexts());
    EXPECT_EQ(baud.PendingValue(), brCustom);
    EXPECT_EQ(baud.PendingText(), "Custom");

    TComPropertyBinding port;
    port.SetComProperty(TComProperty::cpPort, {"/dev/ttyS0", "/dev/ttyUSB0"});
    EXPECT_EQ(port.Entries(), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}));
    EXPECT_EQ(port.PendingText(), "");

    baud.Pick("57600");
    baud.SetComProperty(TComProperty::cpParity); // a new property restarts the pending value
    EXPECT_EQ(baud.Entries(), ParityTexts());
    EXPECT_EQ(baud.PendingValue(), prNone);
}

TEST(ComPropertyBinding, ShowSelectsTheCurrentValue) {
    TComPort port;
    InitComPort1(port);
    port.SetDataBits(dbSeven);
    port.SetStopBits(sbOne5StopBits);
    port.Parity().SetBits(prMark);
    port.FlowControl().SetXonXoffIn(true); // summary: custom
    struct TCase {
        TComProperty Property;
        int Index;
        const char* Pending;
    };
    const TCase cases[] = {
        {TComProperty::cpNone, -1, ""},      {TComProperty::cpBaudRate, 13, "115200"},
        {TComProperty::cpDataBits, 2, "7"},  {TComProperty::cpStopBits, 1, "1.5"},
        {TComProperty::cpParity, 3, "Mark"}, {TComProperty::cpFlowControl, 3, "Custom"},
    };
    for (const TCase& c : cases) {
        TComPropertyBinding binding(c.Property);
        EXPECT_EQ(binding.Show(port), c.Index) << static_cast<int>(c.Property);
        EXPECT_EQ(binding.PendingText(), c.Pending) << static_cast<int>(c.Property);
    }
}

TEST(ComPropertyBinding, ShowOfAPortMatchesTheNameIgnoringCaseOrItsPath) {
    TComPropertyBinding binding;
    binding.SetComProperty(TComProperty::cpPort,
                           {"/dev/serial/by-id/usb-FTDI", "/dev/ttyS0", "/dev/ttyUSB0"});
    TComPort port;
    struct TCase {
        const char* Name;
        int Index;
    };
    const TCase cases[] = {
        {"COM1", 1},           // the entry of its device path
        {"/DEV/TTYUSB0", 2},   // the text, ignoring case
        {"ttyUSB0", 2},        // a bare name's path
        {"/dev/usb-FTDI", -1}, // listed under another path
        {"COM7", -1},
    };
    for (const TCase& c : cases) {
        TComPropertyBinding b = binding;
        port.SetPort(c.Name);
        EXPECT_EQ(b.Show(port), c.Index) << c.Name;
        // The pending value is the port's own name, so OK keeps it as it is.
        EXPECT_EQ(b.PendingText(), c.Index >= 0 ? c.Name : "") << c.Name;
    }
}

TEST(ComPropertyBinding, NoMatchKeepsThePendingValue) {
    TComPropertyBinding binding(TComProperty::cpBaudRate);
    binding.SetEntries({"9600", "19200"}); // a list without the port's rate
    binding.Pick("19200");
    TComPort port;
    port.SetBaudRate(br115200);
    EXPECT_EQ(binding.Show(port), -1);
    EXPECT_EQ(binding.PendingValue(), br19200);
    port.SetBaudRate(br9600);
    EXPECT_EQ(binding.Show(port), 0);
    EXPECT_EQ(binding.PendingValue(), br9600);
}

TEST(ComPropertyBinding, PickAndApplyGoThroughTheSetters) {
    TComPort port;
    InitComPort1(port);
    const std::pair<TComProperty, const char*> picks[] = {
        {TComProperty::cpPort, "/dev/ttyUSB1"}, {TComProperty::cpBaudRate, "custom"},
        {TComProperty::cpDataBits, "6"},        {TComProperty::cpStopBits, "2"},
        {TComProperty::cpParity, "odd"},        {TComProperty::cpFlowControl, "Hardware"},
    };
    for (const auto& [property, text] : picks) {
        TComPropertyBinding binding;
        binding.SetComProperty(property, {"/dev/ttyUSB1"});
        binding.Pick(text);
        binding.Apply(port);
    }
    EXPECT_EQ(port.Port(), "/dev/ttyUSB1");
    EXPECT_EQ(port.BaudRate(), brCustom);
    EXPECT_EQ(port.DataBits(), dbSix);
    EXPECT_EQ(port.StopBits(), sbTwoStopBits);
    EXPECT_EQ(port.Parity().Bits(), prOdd);
    EXPECT_EQ(port.FlowControl().ControlRTS(), rtsHandshake);
    EXPECT_TRUE(port.FlowControl().OutCTSFlow());
    EXPECT_EQ(port.GetFlowControl(), fcHardware);

    // "Custom" flow control and unknown texts change no detailed field.
    port.FlowControl().SetXonXoffIn(true);
    TComPropertyBinding flow(TComProperty::cpFlowControl);
    for (const char* text : {"Custom", "whatever"}) {
        flow.Pick(text);
        flow.Apply(port);
        EXPECT_TRUE(port.FlowControl().XonXoffIn());
        EXPECT_EQ(port.FlowControl().ControlRTS(), rtsHandshake);
    }
}

TEST(ComPropertyBinding, EmptyPendingPortKeepsTheCurrentPort) {
    TComPort port;
    port.SetPort("/dev/pts/9");
    TComPropertyBinding binding;
    binding.SetComProperty(TComProperty::cpPort, {"/dev/ttyS0"});
    EXPECT_EQ(binding.Show(port), -1);
    binding.Apply(port);
    EXPECT_EQ(port.Port(), "/dev/pts/9");
}

TEST(ComPropertyBinding, BoundPortIsShownAndAutoApplyAppliesEachPick) {
    TComPort port;
    TComPropertyBinding binding(TComProperty::cpParity);
    port.Parity().SetBits(prEven);
    EXPECT_EQ(binding.SetComPort(&port), 2);
    EXPECT_EQ(binding.ComPort(), &port);
    binding.Pick("Space");
    EXPECT_EQ(port.Parity().Bits(), prEven); // AutoApply off: only pending
    binding.SetAutoApply(true);
    binding.Pick("Odd");
    EXPECT_EQ(port.Parity().Bits(), prOdd);
    EXPECT_EQ(binding.SetComPort(nullptr), -1);
    binding.Pick("Mark");
    EXPECT_EQ(port.Parity().Bits(), prOdd);
}

} // namespace
} // namespace serial
