#pragma once

#include "mqtt/MqttBridge.h"

namespace kvu {

class Program;

// Commands from the broker carried out along the operator's own paths: the set-point editor's limits
// and steps, the mode and scenario windows' requests, the power button; the same command queue with
// its acknowledgement and repeats, and the same copying to slave units. Each accepted command writes a
// history line that names MQTT as its source.
class MqttCommands : public MqttCommandSink
{
public:
    // History code of a command taken from the broker.
    static constexpr int kHistoryCode = 11;

    explicit MqttCommands(Program &program) : p_(program) {}
    Outcome execute(int n, Kind kind, int value) override;

private:
    Program &p_;
};

} // namespace kvu
