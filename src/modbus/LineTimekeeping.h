#pragma once

// Whether the serial line the master talks on keeps a real line's time: the user's setting
// (auto, real, virtual), the kind of device the port is, and what its answers have shown. A
// serial port with a driver keeps time. Anything else (a pseudo-terminal too: a relay behind
// one may keep a real line's timing) is taken for a line until its answers show that no line
// is there: an answer complete and right before its request can have crossed the line, with
// nothing after it. The first such answer since the port opened can be nobody else's; later,
// a copy of an earlier answer could look the same, so it takes two in a row.

#include "modbus/LineSettings.h"
#include "modbus/SerialLine.h"

#include <atomic>
#include <string>

namespace vantrel::modbus {

class LineTimekeeping {
public:
    void Set(LineTiming timing) { setting_ = static_cast<int>(timing); }
    LineTiming Setting() const { return static_cast<LineTiming>(setting_.load()); }

    // A port opened on a device of this kind (kindText: how the device calls itself, for
    // the user); what the answers before showed is forgotten.
    void Opened(LineKind kind, std::string kindText);
    const std::string& KindText() const { return kindText_; }

    // Whether answers heard before their request crossed are looked at as a sign that no
    // line is there: not on a serial port with a driver, and only while the setting leaves
    // it to the line.
    bool WatchesEarlyAnswers() const;
    // An attempt's wait for its request to cross is over: heardAnswer, whether what was heard
    // meanwhile was a whole right answer to it; firstSinceOpening, whether no answer has been
    // taken since the port opened. True when the answer shows that no line is there and is
    // to be taken.
    bool EarlyAnswer(bool heardAnswer, bool firstSinceOpening);

    // Whether the line keeps time now (a serial line: a network line never does).
    bool KeepsTime() const;
    // "Line: real (a serial device: ...)" and the like, for the bus monitor and the status.
    std::string Text() const;

private:
    std::atomic<int> setting_{static_cast<int>(LineTiming::Auto)};
    std::atomic<int> kind_{static_cast<int>(LineKind::Unknown)};
    std::string kindText_;
    std::atomic<bool> answersShowVirtual_{false};
    int earlyAnswers_ = 0; // the attempts' thread only
};

} // namespace vantrel::modbus
