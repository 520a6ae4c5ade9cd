#pragma once

// The values a run has taken from the unit, kept until the line has shown that their answers
// did not shift. A frame nobody asked for that comes after an answer (and before the next
// request's own answer) puts that answer in doubt: it may have been a copy of the one before,
// with its own answer still on the way. The run then reads the value again before it goes on;
// a value that comes back other than first taken shows that the answers did shift, so the
// value before it is read again as well, and so on back until two in a row agree.

#include "modbus/ModThread.h"

#include <functional>
#include <vector>

namespace vantrel::device {

// What reading a value again found.
enum class Reread {
    Same,    // the value taken first
    Changed, // another value, now in place of the first
    Failed,  // no answer: the value fails (the reader has said so, with its log line)
};

class AnswerLedger {
public:
    explicit AnswerLedger(modbus::TModThread& worker);

    // The answers since the last Took (or since the ledger began) gave one value; again reads
    // it anew and puts it in place of the first; fail says that the value fails when it is
    // still in doubt after every reading. Nothing is kept when no answer came.
    void Took(std::function<Reread()> again, std::function<void()> fail = {});
    // Reads again what the line has put in doubt so far. False when a doubt could not be
    // cleared: a value whose reading again failed, or kept being put in doubt.
    bool Clear();
    // After a run's last answer: the line listened to for a short while (nothing follows the
    // last answer to show a frame behind it), then Clear, until the line stays quiet.
    bool Finish();
    // Values read again so far (for the traffic's readers and the tests).
    int Rereads() const { return rereads_; }

private:
    struct Entry {
        unsigned long long first;
        unsigned long long last;
        std::function<Reread()> again;
        std::function<void()> fail;
        int rereads = 0;
        int answers = 1; // the transactions the value was first read in
        bool suspect = false; // the value after it changed when read again
        // Values before it still to be read again even when it agrees: a value of the shifted
        // stretch may agree by chance (its neighbour's answer the same number as its own), so
        // a walk back ends only when two in a row agree.
        int beyond = 0;
    };
    modbus::TModThread& worker_;
    std::vector<Entry> entries_;
    unsigned long long next_; // the first answer number of the next entry
    int rereads_ = 0;
    bool failed_ = false;
};

} // namespace vantrel::device
