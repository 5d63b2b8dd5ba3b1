// The port's settings without a line: defaults, ComPort1, the flow-control summary, buffer sizes, names,
// errors and what the settings ask of the driver.
#include "serial/CPort.h"
#include "serial/LineTermios.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace serial {
namespace {

TEST(ComPortSettings, ComponentDefaults) {
    const TComPort port;
    EXPECT_EQ(port.Port(), "COM1");
    EXPECT_EQ(port.BaudRate(), br9600);
    EXPECT_EQ(port.CustomBaudRate(), 9600);
    EXPECT_EQ(port.DataBits(), dbEight);
    EXPECT_EQ(port.StopBits(), sbOneStopBit);
    EXPECT_FALSE(port.DiscardNull());
    EXPECT_EQ(port.EventChar(), 0);
    EXPECT_EQ(port.Parity().Bits(), prNone);
    EXPECT_FALSE(port.Parity().Check());
    EXPECT_FALSE(port.Parity().Replace());
    EXPECT_EQ(port.Parity().ReplaceChar(), 0);
    const TComFlowControl& fc = port.FlowControl();
    EXPECT_FALSE(fc.OutCTSFlow());
    EXPECT_FALSE(fc.OutDSRFlow());
    EXPECT_EQ(fc.ControlDTR(), dtrDisable);
    EXPECT_EQ(fc.ControlRTS(), rtsDisable);
    EXPECT_FALSE(fc.XonXoffOut());
    EXPECT_FALSE(fc.XonXoffIn());
    EXPECT_FALSE(fc.DSRSensitivity());
    EXPECT_FALSE(fc.TxContinueOnXoff());
    EXPECT_EQ(fc.XonChar(), 17);
    EXPECT_EQ(fc.XoffChar(), 19);
    EXPECT_EQ(port.Timeouts().ReadInterval(), -1);
    EXPECT_EQ(port.Timeouts().ReadTotalMultiplier(), 0);
    EXPECT_EQ(port.Timeouts().ReadTotalConstant(), 0);
    EXPECT_EQ(port.Timeouts().WriteTotalMultiplier(), 100);
    EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 1000);
    EXPECT_EQ(port.Buffer().InputSize(), 1024);
    EXPECT_EQ(port.Buffer().OutputSize(), 1024);
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.Handle(), -1);
    EXPECT_EQ(port.GetFlowControl(), fcNone);
    // The groups point back at their port.
    EXPECT_EQ(&port.Parity().ComPort(), &port);
    EXPECT_EQ(&port.Timeouts().ComPort(), &port);
}

TEST(ComPortSettings, ComPort1OverridesTheComponentDefaults) {
    TComPort port;
    // Start from values that differ everywhere, so that every field is seen to be set.
    port.SetPort("ttyUSB3");
    port.SetBaudRate(brCustom);
    port.SetCustomBaudRate(31250);
    port.SetDataBits(dbSeven);
    port.SetStopBits(sbTwoStopBits);
    port.Parity().SetBits(prMark);
    port.SetFlowControl(fcSoftware);
    port.Timeouts().SetWriteTotalConstant(5);
    port.Buffer().SetInputSize(64);

    InitComPort1(port);
    EXPECT_EQ(port.Port(), "COM1");
    EXPECT_EQ(port.BaudRate(), br115200);
    EXPECT_EQ(port.CustomBaudRate(), 9600);
    EXPECT_EQ(port.DataBits(), dbEight);
    EXPECT_EQ(port.StopBits(), sbOneStopBit);
    EXPECT_EQ(port.Parity().Bits(), prNone);
    EXPECT_EQ(port.GetFlowControl(), fcNone);
    EXPECT_EQ(port.Timeouts().ReadInterval(), 500);
    EXPECT_EQ(port.Timeouts().ReadTotalMultiplier(), 0);
    EXPECT_EQ(port.Timeouts().ReadTotalConstant(), 0);
    EXPECT_EQ(port.Timeouts().WriteTotalMultiplier(), 100);
    EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 1000);
    EXPECT_EQ(port.Buffer().InputSize(), 1024);
    EXPECT_FALSE(port.Connected());
}

TEST(ComPortSettings, PositiveOddBufferSizesAreStoredOneLower) {
    struct TCase {
        int Given;
        int Stored;
    };
    for (const TCase c : {TCase{1023, 1022}, TCase{1022, 1022}, TCase{1, 0}, TCase{2, 2}, TCase{0, 0},
                          TCase{-3, -3}, TCase{4097, 4096}}) {
        TComPort port;
        port.Buffer().SetInputSize(c.Given);
        port.Buffer().SetOutputSize(c.Given);
        EXPECT_EQ(port.Buffer().InputSize(), c.Stored) << c.Given;
        EXPECT_EQ(port.Buffer().OutputSize(), c.Stored) << c.Given;
    }
}

struct TFlowFields {
    TRTSFlowControl Rts;
    bool Cts;
    bool XonIn;
    bool XonOut;
};

void SetFields(TComPort& port, const TFlowFields& f) {
    port.FlowControl().SetControlRTS(f.Rts);
    port.FlowControl().SetOutCTSFlow(f.Cts);
    port.FlowControl().SetXonXoffIn(f.XonIn);
    port.FlowControl().SetXonXoffOut(f.XonOut);
}

TEST(ComPortSettings, FlowControlSummaryIsReadFromTheDetailedFields) {
    struct TCase {
        TFlowFields Fields;
        TFlowControl Expected;
    };
    const TCase cases[] = {
        {{rtsHandshake, true, false, false}, fcHardware},
        {{rtsDisable, false, true, true}, fcSoftware},
        {{rtsDisable, false, false, false}, fcNone},
        {{rtsHandshake, false, false, false}, fcCustom}, // handshake without CTS
        {{rtsDisable, true, false, false}, fcCustom},    // CTS alone
        {{rtsDisable, false, true, false}, fcCustom},    // one XON/XOFF direction
        {{rtsEnable, false, false, false}, fcCustom},
        {{rtsToggle, false, true, true}, fcCustom},
        {{rtsHandshake, true, true, true}, fcCustom},
    };
    for (const TCase& c : cases) {
        TComPort port;
        SetFields(port, c.Fields);
        // Fields outside the summary play no part.
        port.FlowControl().SetOutDSRFlow(true);
        port.FlowControl().SetControlDTR(dtrHandshake);
        port.FlowControl().SetDSRSensitivity(true);
        port.FlowControl().SetTxContinueOnXoff(true);
        EXPECT_EQ(port.GetFlowControl(), c.Expected)
            << c.Fields.Rts << c.Fields.Cts << c.Fields.XonIn << c.Fields.XonOut;
    }
}

TEST(ComPortSettings, FlowControlSummarySetsOnlyItsFields) {
    struct TCase {
        TFlowControl Value;
        TFlowFields Expected;
    };
    const TFlowFields start{rtsToggle, true, true, false};
    const TCase cases[] = {
        {fcHardware, {rtsHandshake, true, false, false}},
        {fcSoftware, {rtsDisable, false, true, true}},
        {fcNone, {rtsDisable, false, false, false}},
        {fcCustom, start},
    };
    for (const TCase& c : cases) {
        TComPort port;
        SetFields(port, start);
        port.FlowControl().SetOutDSRFlow(true);
        port.FlowControl().SetControlDTR(dtrEnable);
        port.FlowControl().SetXonChar(0x11 + 1);
        port.SetFlowControl(c.Value);
        const TComFlowControl& fc = port.FlowControl();
        EXPECT_EQ(fc.ControlRTS(), c.Expected.Rts) << c.Value;
        EXPECT_EQ(fc.OutCTSFlow(), c.Expected.Cts) << c.Value;
        EXPECT_EQ(fc.XonXoffIn(), c.Expected.XonIn) << c.Value;
        EXPECT_EQ(fc.XonXoffOut(), c.Expected.XonOut) << c.Value;
        EXPECT_TRUE(fc.OutDSRFlow());
        EXPECT_EQ(fc.ControlDTR(), dtrEnable);
        EXPECT_EQ(fc.XonChar(), 0x12);
        if (c.Value != fcCustom) {
            EXPECT_EQ(port.GetFlowControl(), c.Value);
        }
    }
}

TEST(ComPortSettings, PortNamesMapToDevicePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},      {"COM10", "/dev/ttyS9"},      {"com3", "/dev/ttyS2"},
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/7", "/dev/pts/7"}, {"/tmp/vantrel-link", "/tmp/vantrel-link"},
        {"COM0", "/dev/COM0"}, // no COM port 0: taken as a device name
        {"COMX", "/dev/COMX"},       {"COM", "/dev/COM"},          {"", ""},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(PortNameToPath(name), path) << name;
        TComPort port;
        port.SetPort(name);
        EXPECT_EQ(port.DevicePath(), path) << name;
    }
}

TEST(ComPortErrors, NumbersHaveTheirTextsAndTheSystemNumber) {
    const std::pair<int, const char*> texts[] = {
        {1, "Unable to open com port"},
        {2, "WriteFile function failed"},
        {3, "ReadFile function failed"},
        {5, "PurgeComm function failed"},
        {7, "SetCommState function failed"},
        {8, "SetCommTimeouts failed"},
        {9, "SetupComm function failed"},
        {10, "ClearCommError function failed"},
        {16, "Failed to store settings"},
        {17, "Failed to load settings"},
        {23, "Registry error"},
    };
    for (const auto& [number, text] : texts) {
        EXPECT_STREQ(ComErrorText(number), text);
        const EComPort withCode(number, ENOENT);
        EXPECT_EQ(withCode.ErrorNumber(), number);
        EXPECT_EQ(withCode.SystemErrorNumber(), ENOENT);
        EXPECT_EQ(std::string(withCode.what()), std::string(text) + " (win error code: 2)");
    }
    const EComPort store(CError_StoreFailed);
    EXPECT_STREQ(store.what(), "Failed to store settings");
    EXPECT_EQ(store.SystemErrorNumber(), -1);
    const EComPort load(CError_LoadFailed);
    EXPECT_STREQ(load.what(), "Failed to load settings");
    EXPECT_EQ(load.SystemErrorNumber(), -1);
    // A general failure that callers catch as std::exception.
    const std::exception& general = load;
    EXPECT_STREQ(general.what(), "Failed to load settings");
    for (const int unused : {0, 4, 6, 11, 15, 18, 22, 24}) {
        EXPECT_STREQ(ComErrorText(unused), "") << unused;
    }
}

TEST(ComPortSettings, EveryBaudRateHasItsSpeed) {
    const int speeds[] = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                          14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int i = 0; i <= br256000; ++i) {
        TComPort port;
        port.SetBaudRate(static_cast<TBaudRate>(i));
        port.SetCustomBaudRate(250000);
        EXPECT_EQ(BaudRateToInt(static_cast<TBaudRate>(i)), speeds[i]);
        EXPECT_EQ(detail::MakeLineRequest(port).Speed,
                  i == brCustom ? 250000u : static_cast<unsigned>(speeds[i]));
    }
}

// What termios is asked for; the parts a pseudo-terminal cannot keep (character size, parity) are only seen
// here, the rest is checked on a real tty in ComPortPtyTest.
TEST(ComPortSettings, LineRequestFollowsTheSettings) {
    using detail::TLineLevel;
    TComPort port;
    InitComPort1(port);
    detail::TLineRequest r = detail::MakeLineRequest(port);
    EXPECT_EQ(r.Speed, 115200u);
    EXPECT_EQ(r.DataBits, 8);
    EXPECT_EQ(r.Parity, prNone);
    EXPECT_FALSE(r.StopBits2);
    EXPECT_FALSE(r.CtsRts);
    EXPECT_FALSE(r.XonXoffIn);
    EXPECT_FALSE(r.XonXoffOut);
    EXPECT_EQ(r.Dtr, TLineLevel::Off);
    EXPECT_EQ(r.Rts, TLineLevel::Off);
    EXPECT_FALSE(r.RtsOnSend);

    const std::pair<TDataBits, int> sizes[] = {{dbFive, 5}, {dbSix, 6}, {dbSeven, 7}, {dbEight, 8}};
    for (const auto& [bits, count] : sizes) {
        port.SetDataBits(bits);
        EXPECT_EQ(detail::MakeLineRequest(port).DataBits, count);
    }
    for (const TParityBits parity : {prNone, prOdd, prEven, prMark, prSpace}) {
        port.Parity().SetBits(parity);
        EXPECT_EQ(detail::MakeLineRequest(port).Parity, parity);
    }
    for (const TStopBits stop : {sbOneStopBit, sbOne5StopBits, sbTwoStopBits}) {
        port.SetStopBits(stop);
        EXPECT_EQ(detail::MakeLineRequest(port).StopBits2, stop != sbOneStopBit);
    }
    // Parity check: a failing byte can only be replaced (by 0) in termios; check alone passes bytes
    // unchanged.
    port.Parity().SetCheck(true);
    EXPECT_FALSE(detail::MakeLineRequest(port).ParityCheck);
    port.Parity().SetReplace(true);
    EXPECT_TRUE(detail::MakeLineRequest(port).ParityCheck);

    struct TLines {
        TDTRFlowControl Dtr;
        TRTSFlowControl Rts;
        bool Cts;
        TLineLevel DtrLevel;
        TLineLevel RtsLevel;
        bool CtsRts;
        bool RtsOnSend;
    };
    const TLines lines[] = {
        {dtrDisable, rtsDisable, false, TLineLevel::Off, TLineLevel::Off, false, false},
        {dtrEnable, rtsEnable, false, TLineLevel::On, TLineLevel::On, false, false},
        {dtrHandshake, rtsHandshake, false, TLineLevel::On, TLineLevel::Driver, true, false},
        {dtrDisable, rtsToggle, false, TLineLevel::Off, TLineLevel::Off, false, true},
        {dtrDisable, rtsDisable, true, TLineLevel::Off, TLineLevel::Driver, true, false},
        {dtrEnable, rtsHandshake, true, TLineLevel::On, TLineLevel::Driver, true, false},
    };
    for (const TLines& l : lines) {
        port.FlowControl().SetControlDTR(l.Dtr);
        port.FlowControl().SetControlRTS(l.Rts);
        port.FlowControl().SetOutCTSFlow(l.Cts);
        r = detail::MakeLineRequest(port);
        EXPECT_EQ(r.Dtr, l.DtrLevel) << l.Dtr << l.Rts << l.Cts;
        EXPECT_EQ(r.Rts, l.RtsLevel) << l.Dtr << l.Rts << l.Cts;
        EXPECT_EQ(r.CtsRts, l.CtsRts) << l.Dtr << l.Rts << l.Cts;
        EXPECT_EQ(r.RtsOnSend, l.RtsOnSend) << l.Dtr << l.Rts << l.Cts;
    }
}

} // namespace
} // namespace serial
