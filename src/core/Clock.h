#pragma once

#include <QDateTime>

namespace kvu {

// Source of the current local time; tests substitute a fake to move time by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// The computer's local time. The C library looks at the time zone file at every conversion to local
// time, and the program asks several times a tick: the offset from UTC is kept for the rest of the
// minute (zones change their offset only on a whole minute) and the time carries it.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;

private:
    mutable qint64 minute_ = -1;
    mutable int offsetSecs_ = 0;
};

class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(12, 0, 0))) : now_(start) {}
    QDateTime now() const override { return now_; }
    void set(const QDateTime &t) { now_ = t; }
    void advanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }
    void advanceSecs(qint64 s) { now_ = now_.addSecs(s); }
    void advanceDays(qint64 d) { now_ = now_.addDays(d); }

private:
    QDateTime now_;
};

} // namespace kvu
