/*
 * Implements the tool's prompts with Qt widgets. Each public call gets an owner from Owner(), runs
 * a modal box or dialog parented to it, and then has GiveBack raise and activate that owner again.
 * OpenedFrom scopes share one static list: each adds itself when made and removes itself when
 * destroyed, and Owner() asks that list first, then any modal dialog that is up, then the set or
 * active window. KeepAbove and HandBack set native transient parents so the window manager stacks
 * a tool window over its owner. QtFilter and PlainLines turn the tool's filter and line-break
 * forms into Qt's.
 */
#include "ui/QtPrompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace vantrel::ui {

using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Icons not covered by the switch, None included, give NoIcon. AskWithList reads NoIcon as a box
// with no picture.
QMessageBox::Icon IconOf(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Error:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The buttons shown, the one Enter presses, and the answer that Escape or closing the box reports.
struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton escapeButton; // what closing the box counts as
};

// Example: YesNoCancel shows three buttons, with Yes as the default, and closing counts as Cancel.
// AbortRetryIgnore has no cancel-like button, so closing counts as Abort. A value outside the
// switch falls back to a lone Ok.
ButtonSet ButtonsOf(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::Ok:
        return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
    case PromptButtons::OkCancel:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case PromptButtons::YesNo:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    case PromptButtons::YesNoCancel:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                QMessageBox::Cancel};
    case PromptButtons::AbortRetryIgnore:
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort,
                QMessageBox::Abort};
    case PromptButtons::RetryCancel:
        return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, QMessageBox::Cancel};
    }
    return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
}

// Takes the code returned by exec, or the one stored by AskWithList, and turns it into the host's
// answer. Ok and any code not listed read as Ok.
PromptAnswer AnswerOf(int button) {
    switch (button) {
    case QMessageBox::Cancel:
        return PromptAnswer::Cancel;
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Abort:
        return PromptAnswer::Abort;
    case QMessageBox::Retry:
        return PromptAnswer::Retry;
    case QMessageBox::Ignore:
        return PromptAnswer::Ignore;
    default:
        return PromptAnswer::Ok;
    }
}

// The OpenedFrom scopes alive, innermost last.
std::vector<const OpenedFrom*>& OpenedScopes() {
    // A function-local static made on first use, so every OpenedFrom shares one list whatever the
    // order of start-up.
    static std::vector<const OpenedFrom*> scopes;
    return scopes;
}

// A box or dialog closed: its owner is where the user goes on, raised and active again. Left
// to itself the window manager may focus another window of the tool, often the main window,
// raised then over the window that holds it disabled.
void GiveBack(const QPointer<QWidget>& owner) {
    // An owner destroyed while the box ran (the QPointer is then null) or a hidden owner is left
    // alone.
    if (!owner || !owner->isVisible())
        return;
    // The owner's top-level window is raised, not the child widget that was given as owner.
    QWidget* window = owner->window();
    window->raise();
    window->activateWindow();
}

// A preset that is only a pattern ("*.cvc") is left to the filter; the name box stays empty.
bool IsPattern(const std::string& name) {
    // Example: "*.cvc" and "data?.csv" count as patterns and are not preselected, while
    // "report.csv" is put into the name box.
    return name.find_first_of("*?") != std::string::npos;
}

// Runs one modal file dialog for both opening and saving. The filter goes through QtFilter, and
// the result is the first selected path, or nullopt when the dialog is cancelled or nothing is
// selected.
std::optional<std::string> RunFileDialog(QWidget* owner, const host::FileDialogOptions& options,
                                         bool save) {
    QFileDialog dialog(owner, Q(options.title), Q(options.folder), Q(QtFilter(options.filter)));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving, and opening without mustExist, accept a name that does not exist yet. Only an open
    // with mustExist insists on an existing file.
    dialog.setFileMode(save || !options.mustExist ? QFileDialog::AnyFile
                                                  : QFileDialog::ExistingFile);
    if (save && !options.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!options.defaultExtension.empty())
        dialog.setDefaultSuffix(Q(options.defaultExtension));
    if (!options.fileName.empty() && !IsPattern(options.fileName))
        dialog.selectFile(Q(options.fileName));
    // Kept as a QPointer so that GiveBack can tell if the owner was destroyed while the dialog
    // ran.
    const QPointer<QWidget> opener = owner;
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    GiveBack(opener);
    if (!accepted)
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

} // namespace

// Example: "a\r\nb\rc\n" becomes "a\nb\nc\n". For a CR LF pair, the LF after the CR is skipped, so
// the pair gives one line feed; lone LFs pass through unchanged.
std::string PlainLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The parts alternate between description and pattern. The i + 1 bound drops a last description
// that has no pattern. Example: "Images|*.png;*.jpg" becomes "Images (*.png *.jpg)", because Qt
// separates patterns with spaces.
std::string QtFilter(const std::string& filter) {
    QStringList parts = Q(filter).split('|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = QString(parts[i + 1]).replace(';', ' ');
        // Qt reads the patterns from the description's parentheses; a description that
        // already shows them stays as it is.
        if (parts[i].contains('(' + pattern + ')'))
            entries << parts[i];
        else
            entries << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
    }
    return entries.join(";;").toStdString();
}

// The given widget's top-level window is stored, so a scope opened from a button owns that
// button's whole window. A null window still takes a place in the list, but Window() passes over
// it.
OpenedFrom::OpenedFrom(QWidget* window) : window_(window ? window->window() : nullptr) {
    OpenedScopes().push_back(this);
}

OpenedFrom::~OpenedFrom() {
    std::vector<const OpenedFrom*>& scopes = OpenedScopes();
    // Removed by identity rather than popped, so a scope destroyed out of order leaves the other
    // scopes in place.
    scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
}

QWidget* OpenedFrom::Window() {
    const std::vector<const OpenedFrom*>& scopes = OpenedScopes();
    // Searches from the innermost scope outward. A scope whose window is hidden or already
    // destroyed gives way to the next outer one.
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope)
        if ((*scope)->window_ && (*scope)->window_->isVisible())
            return (*scope)->window_;
    return nullptr;
}

void KeepAbove(QWidget* window, QWidget* owner) {
    // Only top-level windows can be transient; nulls and child widgets are ignored.
    if (!window || !owner || !window->isWindow())
        return;
    owner = owner->window();
    // A window cannot be transient for itself, as happens when owner is the window or a child
    // inside it.
    if (owner == window)
        return;
    window->winId(); // the native windows, made now when not yet
    owner->winId();
    QWindow* handle = window->windowHandle();
    // A window that is already transient for this owner is left as it is, which also spares it a
    // needless hide and show.
    if (!handle || handle->transientParent() == owner->windowHandle())
        return;
    handle->setTransientParent(owner->windowHandle());
    if (window->isVisible()) {
        window->hide();
        window->show();
    }
}

// Looks through every top-level widget for shown windows whose transient parent is window's native
// window, and moves each of them to to through KeepAbove. KeepAbove shows a visible window again,
// so the window system learns its new owner.
void HandBack(QWidget* window, QWidget* to) {
    if (!window || !to || !window->windowHandle())
        return;
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && other->windowHandle() &&
            other->windowHandle()->transientParent() == window->windowHandle())
            KeepAbove(other, to);
}

QWidget* QtPrompts::Owner() const {
    if (QWidget* from = OpenedFrom::Window())
        return from;
    // A box opened under a modal dialog would wait behind it, out of reach.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // With no owner set, the active window is used. When nothing is active this is null, and the
    // box then has no parent.
    return owner_ ? owner_ : QApplication::activeWindow();
}

// The text goes through PlainLines and is shown as plain text, so characters that look like markup
// appear literally.
PromptAnswer QtPrompts::Ask(const std::string& text, const std::string& caption, PromptIcon icon,
                            PromptButtons buttons) {
    const ButtonSet set = ButtonsOf(buttons);
    const QPointer<QWidget> owner = Owner();
    QMessageBox box(IconOf(icon), Q(caption), Q(PlainLines(text)), set.buttons, owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(set.defaultButton);
    box.setEscapeButton(set.escapeButton);
    // exec returns the standard button clicked. Closing the box yields the escape button chosen in
    // ButtonsOf.
    const int button = box.exec();
    GiveBack(owner);
    return AnswerOf(button);
}

// A dialog built by hand, because a message box cannot hold a scrolling list. It mirrors Ask's
// icon, buttons, default and escape answer.
PromptAnswer QtPrompts::AskWithList(const std::string& text, const std::vector<std::string>& list,
                                    const std::string& caption, PromptIcon icon,
                                    PromptButtons buttons) {
    const QPointer<QWidget> owner = Owner();
    QDialog dialog(owner);
    dialog.setObjectName("ListPrompt");
    dialog.setWindowTitle(Q(caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* top = new QHBoxLayout;
    const QMessageBox::Icon boxIcon = IconOf(icon);
    if (boxIcon != QMessageBox::NoIcon) {
        const QStyle::StandardPixmap pixmap =
            boxIcon == QMessageBox::Information ? QStyle::SP_MessageBoxInformation
            : boxIcon == QMessageBox::Warning   ? QStyle::SP_MessageBoxWarning
            : boxIcon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                                : QStyle::SP_MessageBoxQuestion;
        auto* picture = new QLabel(&dialog);
        const int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        picture->setPixmap(dialog.style()->standardIcon(pixmap).pixmap(size, size));
        picture->setAlignment(Qt::AlignTop);
        top->addWidget(picture);
    }
    auto* label = new QLabel(Q(PlainLines(text)), &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    top->addWidget(label, 1);
    layout->addLayout(top);
    auto* lines = new QListWidget(&dialog);
    lines->setObjectName("DifferencesList");
    for (const std::string& line : list)
        lines->addItem(Q(line));
    lines->setSelectionMode(QAbstractItemView::NoSelection);
    lines->setMinimumWidth(560);
    // Room for 3 to 12 lines plus 12 pixels. Example: one item still gets three lines of height,
    // and 40 items get twelve lines and scroll.
    lines->setMinimumHeight(std::min<int>(12, std::max<int>(3, static_cast<int>(list.size()))) *
                                lines->fontMetrics().height() +
                            12);
    layout->addWidget(lines, 1);
    const ButtonSet set = ButtonsOf(buttons);
    auto* box = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(set.buttons)), &dialog);
    // Closing the dialog without pressing a button leaves the escape answer, as in Ask. The lambda
    // captures by reference, which works because exec returns before the locals go out of scope.
    int answer = set.escapeButton;
    QObject::connect(box, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* button) {
        answer = box->standardButton(button);
        dialog.accept();
    });
    // The default's button is looked up in the box, and the null check covers a default that the
    // box does not hold.
    if (QPushButton* preferred =
            box->button(static_cast<QDialogButtonBox::StandardButton>(int(set.defaultButton))))
        preferred->setDefault(true);
    layout->addWidget(box);
    dialog.exec();
    GiveBack(owner);
    return AnswerOf(answer);
}

std::string QtPrompts::InputBox(const std::string& caption, const std::string& prompt,
                                const std::string& initial) {
    bool ok = false;
    const QPointer<QWidget> owner = Owner();
    const QString text =
        QInputDialog::getText(owner, Q(caption), Q(prompt), QLineEdit::Normal, Q(initial), &ok);
    GiveBack(owner);
    // A cancelled box returns initial, the same result as accepting the text unchanged.
    return ok ? text.toStdString() : initial;
}

// Whether the file must already exist comes from options.mustExist, which RunFileDialog reads for
// opening only.
std::optional<std::string> QtPrompts::OpenFileName(const host::FileDialogOptions& options) {
    return RunFileDialog(Owner(), options, false);
}

std::optional<std::string> QtPrompts::SaveFileName(const host::FileDialogOptions& options) {
    return RunFileDialog(Owner(), options, true);
}

} // namespace vantrel::ui
