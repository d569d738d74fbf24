// Termination signals reach the event loop instead of ending the process.
#include "platform/system/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// Raises SIGINT, SIGTERM and SIGHUP in the test's own process and checks that none has been
// reported when raise returns, then that running the event loop brings one more emission within
// five seconds.
TEST(TerminationSignals, EachSignalArrivesThroughTheEventLoop)
{
    TerminationSignals terminations;
    ASSERT_TRUE(terminations.isInstalled());
    QSignalSpy received(&terminations, &TerminationSignals::received);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The spy keeps counting over all three signals.
        const qsizetype before = received.count();
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(received.count(), before) << "reported only from the event loop";
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == before + 1; }, 5000));
    }
}
