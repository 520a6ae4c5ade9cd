/*
 * Numbers each sound answer as Take sees it and keeps the doubts put on the open one under a
 * mutex; Opened resets the open answer and the doubts without restarting the count.
 */
#include "modbus/AnswerDoubts.h"

namespace vantrel::modbus {

unsigned long long AnswerDoubts::Take(size_t length) {
    lastLength_ = length;
    const unsigned long long number = ++last_;
    open_ = number;
    return number;
}

void AnswerDoubts::DoubtOpen() {
    const unsigned long long answer = open_;
    if (answer == 0)
        return;
    std::lock_guard lock(mutex_);
    // Skipping a repeat of the last entry keeps several stray frames after one answer to one
    // record.
    if (doubted_.empty() || doubted_.back() != answer)
        doubted_.push_back(answer);
}

bool AnswerDoubts::Doubted(unsigned long long first, unsigned long long last) const {
    std::lock_guard lock(mutex_);
    for (auto it = doubted_.rbegin(); it != doubted_.rend(); ++it)
        if (*it >= first && *it <= last)
            return true;
    return false;
}

void AnswerDoubts::Opened() {
    atOpening_ = last_.load();
    open_ = 0;
    std::lock_guard lock(mutex_);
    doubted_.clear();
}

} // namespace vantrel::modbus
