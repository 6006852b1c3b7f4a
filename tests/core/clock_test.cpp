#include "core/Clock.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <ctime>

namespace kvu {
namespace {

// The system clock tells the wall time of the computer's zone, as the C library does, whatever the
// zone's offset (a quarter-hour one included).
TEST(SystemClock, TellsTheLocalWallTime)
{
    const QByteArray before = qgetenv("TZ");
    for (const char *zone : {"UTC", "Europe/Moscow", "America/New_York", "Asia/Kathmandu"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        tzset();
        SystemClock clock;
        for (int call = 0; call < 3; ++call) {
            const QDateTime expected = QDateTime::currentDateTime();
            const QDateTime now = clock.now();
            EXPECT_EQ(now.offsetFromUtc(), expected.offsetFromUtc());
            EXPECT_LE(qAbs(expected.msecsTo(now)), 1000);
            // The wall time, which the history, mails and the panel clock check read.
            const QDateTime wall(now.date(), now.time(), Qt::UTC);
            EXPECT_LE(qAbs(wall.msecsTo(QDateTime(expected.date(), expected.time(), Qt::UTC))), 1000);
        }
    }
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

} // namespace
} // namespace kvu
