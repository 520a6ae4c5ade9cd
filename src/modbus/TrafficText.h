#pragma once

// The text traffic log of the running transaction ("S= ...", "R= ...", how each try ended)
// and the multi-line text control it may be shown in. A new transaction starts the text
// again; with remember on, what the control showed before stays above it.

#include <string>

namespace vantrel::modbus {

// The multi-line text control the traffic log may be shown in.
class TrafficMemo {
public:
    virtual ~TrafficMemo() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

class TrafficText {
public:
    // Shown in memo from now on (null: nowhere); the memo shows the text at once.
    void ShowIn(TrafficMemo* memo);
    void SetRemember(bool on) { remember_ = on; }
    // The text replaced (empty: a new transaction starts), or added to.
    void Set(const std::string& text);
    void Append(const std::string& text);
    const std::string& Text() const { return text_; }

private:
    void Refresh(bool emptied);

    std::string text_;
    std::string remembered_; // what the memo showed before this transaction, with remember on
    TrafficMemo* memo_ = nullptr;
    bool remember_ = false;
};

} // namespace vantrel::modbus
