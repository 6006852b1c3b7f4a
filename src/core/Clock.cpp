/*
 * Gives the local time, converting fully only once per minute and otherwise reusing the stored
 * offset from UTC.
 */
#include "core/Clock.h"

namespace kvu {

QDateTime SystemClock::now() const
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = ms / 60000;
    if (minute != minute_ || ms < 0) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
        offsetSecs_ = local.offsetFromUtc();
        minute_ = minute;
        return local;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetSecs_);
}

} // namespace kvu
