/*
 * Decides whether the open line keeps a real line's time from three things: the setting, the
 * device kind stored by Opened, and the early answers reported to EarlyAnswer. Opened clears that
 * evidence, EarlyAnswer builds it up, and KeepsTime and Text read it.
 */
#include "modbus/LineTimekeeping.h"

namespace vantrel::modbus {

void LineTimekeeping::Opened(LineKind kind, std::string kindText) {
    kind_ = static_cast<int>(kind);
    kindText_ = std::move(kindText);
    answersShowVirtual_ = false;
    earlyAnswers_ = 0;
}

bool LineTimekeeping::WatchesEarlyAnswers() const {
    return static_cast<LineKind>(kind_.load()) != LineKind::Physical &&
           Setting() == LineTiming::Auto;
}

// A non-early attempt resets the run count. The first answer since opening counts alone, and later
// ones need two in a row. For example, an early answer that is not the first leaves the count at 1
// and returns false; a second one makes it 2, sets the flag and returns true. Only Opened clears
// the flag.
bool LineTimekeeping::EarlyAnswer(bool heardAnswer, bool firstSinceOpening) {
    const bool early = heardAnswer && WatchesEarlyAnswers();
    earlyAnswers_ = early ? earlyAnswers_ + 1 : 0;
    if (!early || (earlyAnswers_ < 2 && !firstSinceOpening))
        return false;
    answersShowVirtual_ = true;
    return true;
}

bool LineTimekeeping::KeepsTime() const {
    switch (Setting()) {
    case LineTiming::Real:
        return true;
    case LineTiming::Virtual:
        return false;
    default:
        break;
    }
    // Under Auto, a serial device with a driver always keeps time, whatever its answers show.
    if (static_cast<LineKind>(kind_.load()) == LineKind::Physical)
        return true;
    return !answersShowVirtual_;
}

std::string LineTimekeeping::Text() const {
    const std::string kind = KeepsTime() ? "Line: real" : "Line: virtual";
    if (Setting() != LineTiming::Auto)
        return kind + " (as set in the port settings)";
    const std::string device = kindText_.empty() ? std::string("the device") : kindText_;
    const LineKind lineKind = static_cast<LineKind>(kind_.load());
    if (lineKind == LineKind::Physical)
        return kind + " (a serial device: " + device + ")";
    // The article goes only before a device of the Virtual kind.
    const std::string what = lineKind == LineKind::Virtual ? "a " + device : device;
    if (answersShowVirtual_)
        return kind + " (" + what + ", answered sooner than a line allows: answers are taken as " +
               "soon as they are complete)";
    return kind + " (" + what + ": taken for a line until its answers show otherwise)";
}

} // namespace vantrel::modbus
