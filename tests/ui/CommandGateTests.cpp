// The handlers' gate on its own: re-entry by event depth, failures turned into one message, queued page
// handlers, the editor's return and a close deferred past the running handler.
#include "serial/CPort.h"
#include "ui/CommandGate.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ui::TCommandGate;

// A gate whose hooks record what they were asked; `Depth` stands for the nesting of the waits' event loops.
struct TGateProbe {
    int Depth = 0;
    int Begins = 0, Ends = 0, Restores = 0, Closes = 0;
    std::vector<std::string> Failures;
    TCommandGate Gate{{
        .Depth = [this] { return Depth; },
        .Begin = [this] { ++Begins; },
        .End = [this] { ++Ends; },
        .Failure = [this](const std::string& m) { Failures.push_back(m); },
        .RestoreEditor = [this] { ++Restores; },
        .Close = [this] { ++Closes; },
    }};
    // Runs what the gate queued (a zero-time timer each).
    void Drain() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST(CommandGate, AHandlerReachedFromInsideARunningOneRunsOnlyAtItsOwnDepth) {
    TGateProbe g;
    std::vector<std::string> ran;
    g.Gate.Run([&] {
        ran.push_back("outer");
        g.Gate.Run([&] { ran.push_back("same depth"); }); // the handler's own call (a reload selecting a row)
        g.Depth = 1;                                      // inside a wait's event loop: the operator's menu
        g.Gate.Run([&] { ran.push_back("deeper"); });
        g.Depth = 0;
    });
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "same depth"}));
    EXPECT_EQ(g.Begins, 1);
    EXPECT_EQ(g.Ends, 1);
    EXPECT_FALSE(g.Gate.Running());
    g.Gate.Run([&] { ran.push_back("next"); });
    EXPECT_EQ(ran.back(), "next");
}

TEST(CommandGate, EveryFailureLeavesAsOneMessageAfterTheProgressHasEnded) {
    TGateProbe g;
    int endsAtFailure = -1;
    g.Gate.Run([] { throw std::runtime_error("MAP file invalid!"); });
    g.Gate.Run([] { throw serial::EComPort(17, "Cannot open \"/x/serial.ini\": Is a directory"); });
    g.Gate.Run([] { throw 42; });
    g.Gate.Run([&] {
        g.Gate.Run([] { throw std::runtime_error("inner"); }); // a nested failure is shown too
        endsAtFailure = g.Ends;
    });
    ASSERT_EQ(g.Failures.size(), 4u);
    EXPECT_EQ(g.Failures[0], "MAP file invalid!");
    EXPECT_EQ(g.Failures[1],
              std::string(serial::ComErrorText(17)) + ".\nCannot open \"/x/serial.ini\": Is a directory.");
    EXPECT_EQ(g.Failures[2], "Unknown error");
    EXPECT_EQ(g.Failures[3], "inner."); // the box text, as the error box shows it
    EXPECT_EQ(endsAtFailure, 3); // the outer handler was still running when the inner failure was shown
    EXPECT_EQ(g.Begins, 4);
    EXPECT_EQ(g.Ends, 4);
    EXPECT_FALSE(g.Gate.Running());
}

TEST(CommandGate, LaterRunsOneQueuedHandlerAndDropsWhatComesMeanwhile) {
    TGateProbe g;
    int first = 0, second = 0;
    g.Gate.Later([&] { ++first; });
    g.Gate.Later([&] { ++second; }); // a double-click's second click, keys typed ahead
    EXPECT_TRUE(g.Gate.Pending());
    EXPECT_EQ(first, 0); // not from inside the event that asked for it
    g.Drain();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(g.Gate.Pending());

    g.Gate.Run([&] { g.Gate.Later([&] { ++second; }); }); // asked for while a handler runs
    g.Drain();
    EXPECT_EQ(second, 0);
    g.Gate.Later([&] { ++second; });
    g.Drain();
    EXPECT_EQ(second, 1);
}

TEST(CommandGate, TheEditorComesBackAfterAHandlerButNotWhileOneRunsOrADialogIsUp) {
    TGateProbe g;
    g.Gate.Run([&] {
        g.Gate.RestoreNow();
        EXPECT_EQ(g.Restores, 0);
    });
    EXPECT_EQ(g.Restores, 0); // queued, after the handler's own events
    g.Drain();
    EXPECT_EQ(g.Restores, 1);

    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 60000));
    g.Gate.RestoreLater();
    g.Drain();
    EXPECT_EQ(g.Restores, 1);
    dialog.hide();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 60000));
    g.Gate.RestoreLater();
    g.Drain();
    EXPECT_EQ(g.Restores, 2);
}

TEST(CommandGate, ACloseAskedForDuringAHandlerIsCarriedOutAfterIt) {
    TGateProbe g;
    EXPECT_FALSE(g.Gate.DeferClose()); // idle: the caller closes at once
    g.Gate.Run([&] {
        EXPECT_TRUE(g.Gate.DeferClose());
        g.Drain(); // the handler's waits handle events: the close must not happen inside it
        EXPECT_EQ(g.Closes, 0);
    });
    g.Drain();
    EXPECT_EQ(g.Closes, 1);
    g.Gate.Run([] {});
    g.Drain();
    EXPECT_EQ(g.Closes, 1); // asked for once, carried out once
}

} // namespace
