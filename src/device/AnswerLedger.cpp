#include "device/AnswerLedger.h"

#include <algorithm>

namespace vantrel::device {

namespace {

// Rounds of listening after a run's last answer: each value read again there is a new last
// answer, and a line that keeps putting answers in doubt is not cleared by reading forever.
constexpr int kFinishRounds = 4;

} // namespace

AnswerLedger::AnswerLedger(modbus::TModThread& worker)
    : worker_(worker), next_(worker.AnswerNumber() + 1) {}

void AnswerLedger::Took(std::function<Reread()> again, std::function<void()> fail) {
    const unsigned long long last = worker_.AnswerNumber();
    if (last < next_)
        return;
    entries_.push_back({next_, last, std::move(again), std::move(fail)});
    entries_.back().answers = static_cast<int>(last - next_ + 1);
    next_ = last + 1;
}

bool AnswerLedger::Clear() {
    // Each value is read again at most as often as a transaction is tried, for each answer
    // it is made of: a value read in several transactions is put in doubt more often.
    for (;;) {
        auto doubted = std::find_if(entries_.rbegin(), entries_.rend(), [this](const Entry& e) {
            return e.suspect || worker_.AnswersDoubted(e.first, e.last);
        });
        if (doubted == entries_.rend())
            return !failed_;
        const size_t index = static_cast<size_t>(entries_.rend() - doubted) - 1;
        Entry& entry = entries_[index];
        if (entry.rereads >= std::max(1, worker_.Retries()) * entry.answers) {
            // Still in doubt after every reading: the value cannot be vouched for.
            failed_ = true;
            const std::function<void()> fail = entry.fail;
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
            if (fail)
                fail();
            continue;
        }
        // A doubted last answer may have its true owner's answer still on the way (a copy, or
        // a late answer of a try that timed out): listened for first, it comes and goes
        // instead of being taken for the value read again.
        if (entry.last == worker_.AnswerNumber())
            worker_.ConfirmLastAnswer(worker_.ConfirmationMs());
        ++entry.rereads;
        ++rereads_;
        entry.suspect = false;
        const int beyond = entry.beyond;
        entry.beyond = 0;
        const unsigned long long before = worker_.AnswerNumber();
        const Reread result = entry.again();
        Entry& now = entries_[index]; // again() may have taken new entries
        // From now on the value is the new answer's: only a doubt on that one counts.
        now.first = before + 1;
        now.last = std::max(before + 1, worker_.AnswerNumber());
        next_ = std::max(next_, worker_.AnswerNumber() + 1);
        if (result == Reread::Failed) {
            failed_ = true;
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
            continue;
        }
        if (index == 0)
            continue;
        if (result == Reread::Changed) {
            entries_[index - 1].suspect = true;
            entries_[index - 1].beyond = 1;
        } else if (beyond > 0) {
            entries_[index - 1].suspect = true;
            entries_[index - 1].beyond = beyond - 1;
        }
    }
}

bool AnswerLedger::Finish() {
    bool ok = Clear();
    for (int round = 0; round < kFinishRounds && !entries_.empty(); ++round) {
        const unsigned long long last = worker_.AnswerNumber();
        worker_.ConfirmLastAnswer(worker_.ConfirmationMs());
        if (!worker_.AnswersDoubted(last, last))
            return ok && !failed_;
        ok = Clear() && ok;
    }
    return ok && !failed_;
}

} // namespace vantrel::device
