#pragma once
// The real port against the simulated device on its own pseudo-terminal, in a folder of the test's own.

#include "devsim/SimDevice.h"
#include "protocol/PortWait.h"
#include "protocol/Protocol.h"
#include "serial/CPort.h"
#include "tests/support/TestFiles.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace protocol::test {

class DeviceTest : public ::testing::Test {
protected:
    const testsupport::TTempDir Folder{"protocol"};
    const std::string Dir = Folder.Path();
    devsim::TSimDevice Sim;
    serial::TComPort Port;
    // The line the exchanges talk over. The port's close sends what is queued before it releases the
    // device, so the simulated device gets every byte of an exchange (the zero padding that ends a file
    // upload, which it does not answer, included) without the test waiting for it.
    serial::TComLine& Line = Port;
    model::TSession Session;
    std::vector<std::string> Log;
    TExchange X{Session, Line, [this](const std::string& line) { Log.push_back(line); },
                [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};

    void SetUp() override {
        Sim.SetState(FreshState());
        Sim.Start();
        serial::InitComPort1(Port);
        Port.SetPort(Sim.PortPath());
        X.WaitInput = PortInputWait(Port);
    }
    void TearDown() override {
        Port.CloseLine();
        Sim.Stop();
    }

    static devsim::TState FreshState() {
        devsim::TState state;
        state.Identity = "X1";
        return state;
    }
    // A new pseudo-terminal with the state kept; what it received starts afresh.
    void Restart() {
        Port.CloseLine();
        Sim.Stop();
        Sim.Start();
        Port.SetPort(Sim.PortPath());
    }
    void ClearReceived() { Sim.ClearReceived(); }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = Dir + "/" + name;
        testsupport::WriteFile(path, bytes);
        return path;
    }
    void Faults(const devsim::TFaults& faults) { Sim.SetFaults(faults); }
    // A loaded session whose device name matches the simulated device.
    void Loaded(const std::string& name = "X1") {
        Session.ImageName = "new";
        Session.Device.Name = name;
    }
};

// The bytes 0, 1, 2, ... of a file of `size` bytes.
inline std::string Counting(std::size_t size, int start = 0) {
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<char>((k + static_cast<std::size_t>(start)) & 0xFF);
    return bytes;
}

} // namespace protocol::test
