/*
 * Keeps the transaction's traffic text and mirrors it into the memo, with the memo's earlier text
 * above it when remember is on.
 */
#include "modbus/TrafficText.h"

namespace vantrel::modbus {

void TrafficText::ShowIn(TrafficMemo* memo) {
    memo_ = memo;
    if (memo_)
        memo_->SetText(remembered_ + text_);
}

void TrafficText::Set(const std::string& text) {
    text_ = text;
    Refresh(text.empty());
}

void TrafficText::Append(const std::string& text) {
    text_ += text;
    Refresh(false);
}

void TrafficText::Refresh(bool emptied) {
    if (!memo_)
        return;
    // An empty Set keeps the memo's current text plus a line break above the new transaction, or
    // drops it with remember off.
    if (emptied)
        remembered_ = remember_ ? memo_->Text() + "\r\n" : std::string();
    memo_->SetText(remembered_ + text_);
}

} // namespace vantrel::modbus
