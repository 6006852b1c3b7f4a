#pragma once

#include <QtGlobal>

namespace kvu {

// What a history line means on the chart's time axis. Stored as a number in the event table: new
// kinds go at the end.
enum class EventKind : quint8 {
    AlarmRaised,
    AlarmCleared,
    ModeChange,
    PowerOn,
    PowerOff,
    ProgramStart,
    ProgramStop,
    Other // not drawn on the chart
};

} // namespace kvu
