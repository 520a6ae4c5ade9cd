#pragma once

// The answers the master has taken, numbered as they are taken, and the doubts put on them.
// A frame nobody asked for that comes after an answer and before the next request's own
// answer puts that answer in doubt: the answers may have shifted by one, and the value is to
// be read again before it is relied on. Answers are numbered from 1 and go on counting over
// port openings (0: none yet); an opening forgets the doubts and leaves no answer open. Safe
// to ask from any thread.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace vantrel::modbus {

class AnswerDoubts {
public:
    // A sound answer of `length` bytes taken: its number, and the answer now open to doubt.
    unsigned long long Take(size_t length);
    // The number of the last answer taken (0: none yet), and its length (0: none yet).
    unsigned long long Last() const { return last_; }
    size_t LastLength() const { return lastLength_; }
    // The answer a stray frame would now put in doubt (0: none since the port opened).
    unsigned long long Open() const { return open_; }
    // The open answer is put in doubt; nothing when none is open.
    void DoubtOpen();
    // Whether any answer numbered first ... last has been put in doubt.
    bool Doubted(unsigned long long first, unsigned long long last) const;
    // The port opened: no answer is open and the doubts are forgotten; the answers taken
    // before it can be told from those after it (TakenSinceOpening).
    void Opened();
    bool TakenSinceOpening() const { return last_ != atOpening_; }
    // The line was listened to after this answer and no doubt came up: it need not be
    // listened after again.
    void Confirm(unsigned long long answer) { confirmed_ = answer; }
    bool Confirmed(unsigned long long answer) const { return answer == confirmed_; }

private:
    std::atomic<unsigned long long> last_{0};
    std::atomic<unsigned long long> open_{0};
    std::atomic<unsigned long long> atOpening_{0};
    std::atomic<unsigned long long> confirmed_{0};
    std::atomic<size_t> lastLength_{0};
    mutable std::mutex mutex_;
    std::vector<unsigned long long> doubted_; // in the order they came, each once in a row
};

} // namespace vantrel::modbus
