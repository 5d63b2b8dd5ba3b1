// The tests that deliver real input: each test process starts its own Xvfb and runs the window on the xcb
// platform.
#include "VantrelVersion.h"
#include "XServer.h"
#include "tests/support/PrivateHome.h"
#include "ui/VersionBlock.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

// The window's banner reads the version record of the running executable.
VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The listing run of gtest_discover_tests needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    uitest::TXServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    // The test folders live in a private temporary folder beside the test, not in the shared /tmp: a file
    // chooser completes a typed path folder by folder and keeps watching each folder it read, so every file
    // other processes make or remove in /tmp would become work for the window thread.
    std::string privateTmp = std::filesystem::current_path().string() + "/xtmp-XXXXXX";
    if (!mkdtemp(privateTmp.data())) {
        std::perror("mkdtemp");
        server.Stop();
        return 1;
    }
    setenv("TMPDIR", privateTmp.c_str(), 1);
    // Not the user's home: the file choosers keep their sidebar and history there.
    const testsupport::TPrivateHome home;
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    // No sound card here: the preview plays into nothing.
    setenv("QT_MEDIA_BACKEND", "gstreamer", 0);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(privateTmp, ignored);
    return result;
}
