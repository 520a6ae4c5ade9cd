// Requests from the line are untrusted for the simulated unit too: a master may send any
// message. An input is a run of messages (a length byte, then that many bytes), each of the
// eight models taking its turn; the unit answers each or stays silent and never faults, and
// an answer is a whole Modbus message: the unit's address, a function, and at most 252
// bytes after them.

#include "sim/SimUnit.h"

#include <algorithm>
#include <cstdlib>

using namespace vantrel::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    constexpr Model kModels[] = {Model::R210P, Model::R210A, Model::R210U, Model::R210PHX,
                                 Model::R212A, Model::R212P, Model::Q4200, Model::N0456};
    UnitOptions options;
    options.model = kModels[data[0] % 8];
    options.logger = (data[0] & 8) != 0 || options.model == Model::R210PHX;
    options.rebootSilence = std::chrono::milliseconds(0);
    SimUnit unit(options);
    unit.UseManualClock(true);
    size_t i = 1;
    while (i < size) {
        const size_t wanted = data[i];
        ++i;
        const size_t length = std::min(wanted, size - i);
        const std::optional<Message> answer = unit.Handle(data + i, length);
        if (answer && (answer->size() < 2 || answer->size() > 254))
            std::abort();
        unit.AnswerSent();
        unit.AdvanceClock(std::chrono::milliseconds(10));
        i += length;
    }
    return 0;
}
