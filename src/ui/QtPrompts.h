#pragma once

#include "host/Prompts.h"

#include <QPointer>
#include <QWidget>

namespace vantrel::ui {

// While one lives, what the tool opens (its message boxes, file dialogs, the port setup) is
// owned by this window: the window whose button is being handled. The window manager keeps
// them above it, and it is raised and active again when they close. They nest (a button of
// the bus monitor clicked while the log window reads): the innermost still shown counts.
class OpenedFrom {
public:
    explicit OpenedFrom(QWidget* window);
    ~OpenedFrom();
    OpenedFrom(const OpenedFrom&) = delete;
    OpenedFrom& operator=(const OpenedFrom&) = delete;

    // The window of the innermost one whose window is shown, or null.
    static QWidget* Window();

private:
    QPointer<QWidget> window_;
};

// Makes window, a dialog of the tool, transient for owner's window: the window manager keeps it
// above that one. The window system learns of the owner when the window is shown, so one that
// is shown already is shown again.
void KeepAbove(QWidget* window, QWidget* owner);
// window is going: the tool's windows still shown above it are kept above to's instead.
void HandBack(QWidget* window, QWidget* to);

// Message boxes, the input box and the file dialogs of Qt, owned by the window they are
// opened from (OpenedFrom), else by the modal dialog up, else by the given window (or the
// active one when none is given). When one closes, its owner is raised and active again.
class QtPrompts final : public host::Prompts {
public:
    explicit QtPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    host::PromptAnswer Ask(const std::string& text, const std::string& caption,
                           host::PromptIcon icon, host::PromptButtons buttons) override;
    // The message box's icon and text above a list that scrolls ("DifferencesList"), the
    // buttons below.
    host::PromptAnswer AskWithList(const std::string& text, const std::vector<std::string>& list,
                                   const std::string& caption, host::PromptIcon icon,
                                   host::PromptButtons buttons) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& initial) override;
    std::optional<std::string> OpenFileName(const host::FileDialogOptions& options) override;
    std::optional<std::string> SaveFileName(const host::FileDialogOptions& options) override;

private:
    QWidget* Owner() const;
    QWidget* owner_;
};

// "Comma separated|*.csv|Any file|*.*" as a Qt filter: "Comma separated (*.csv);;Any file (*.*)".
std::string QtFilter(const std::string& filter);

// The text with CR LF and lone CR as line feeds, as a Qt label wants it.
std::string PlainLines(const std::string& text);

} // namespace vantrel::ui
