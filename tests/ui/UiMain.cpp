// The window tests' entry point: the QApplication is created only for a real run, not for the listing run of
// test discovery (which gets no display settings).
#include "VantrelVersion.h"
#include "tests/support/PrivateHome.h"
#include "ui/VersionBlock.h"

#include <QApplication>
#include <gtest/gtest.h>

VANTREL_VERSION_RECORD(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_RELEASE,
                       VANTREL_VERSION_BUILD)

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Not the user's home: the file choosers keep their sidebar and history there.
    const testsupport::TPrivateHome home;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
