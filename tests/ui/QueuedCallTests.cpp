// Calls queued from other threads to the window's (the station's run hands its events so). Under
// ThreadSanitizer (scripts/tsan) these also check that the hand-off is seen both ways: the captures written
// on the queuing threads are read on the window's, and Qt lets whichever thread is last destroy a call.
#include "ui/QueuedCall.h"

#include <QApplication>
#include <QObject>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(QueuedCall, CallsFromSeveralThreadsRunOnTheReceiversThreadInEachThreadsOrder) {
    constexpr int kThreads = 3, kCalls = 200;
    QObject receiver;
    const std::thread::id window = std::this_thread::get_id();
    std::map<int, std::vector<std::string>> seen; // by queuing thread; only the window's thread writes it
    int ran = 0;
    bool elsewhere = false;
    const auto text = [](int t, int k) {
        // Long enough to live on the heap: made on a queuing thread, read on the window's.
        return "call " + std::to_string(k) + " of thread " + std::to_string(t) + std::string(40, '.');
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kCalls; ++k) {
                ui::QueueCall(&receiver, [&, t, made = std::make_unique<std::string>(text(t, k))] {
                    elsewhere = elsewhere || std::this_thread::get_id() != window;
                    seen[t].push_back(*made);
                    ++ran;
                });
            }
        });
    const bool all = QTest::qWaitFor([&] { return ran == kThreads * kCalls; }, 120000);
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(all) << ran;
    EXPECT_FALSE(elsewhere);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kCalls)) << t;
        for (int k = 0; k < kCalls; ++k)
            EXPECT_EQ(seen[t][static_cast<std::size_t>(k)], text(t, k));
    }
}

TEST(QueuedCall, ACallStillQueuedWhenItsReceiverGoesIsDroppedUnrun) {
    bool ran = false;
    auto receiver = std::make_unique<QObject>();
    std::thread([&] { ui::QueueCall(receiver.get(), [&] { ran = true; }); }).join();
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
