/*
 * Lays its panels out left to right at their set widths, with one stretch panel taking any width
 * left over. paintEvent draws each panel's sunken bevel, then either calls drawPanel for
 * owner-drawn panels or draws the panel's text elided to fit. Hovering shows the panel's
 * explanation, together with the full text when it is clipped. Mouse events are passed on as
 * signals, and clicked is emitted only for a left press and release that both happen inside the
 * bar.
 */
#include "ui/PanelBar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace vantrel::ui {

namespace {
constexpr int kTextMargin = 4;
}

PanelBar::PanelBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PanelBar::SetPanels(std::vector<Panel> panels) {
    panels_ = std::move(panels);
    // Explanations are reset to match the new panel count, so indexing them by panel always stays
    // in range.
    explanations_.assign(panels_.size(), QString());
    updateGeometry();
    update();
}

void PanelBar::SetText(int panel, const QString& text) {
    // Out-of-range panels and unchanged text are ignored, and only the changed panel is repainted.
    if (panel < 0 || panel >= Count() || panels_[panel].text == text)
        return;
    panels_[panel].text = text;
    update(PanelRect(panel));
}

void PanelBar::SetExplanation(int panel, const QString& text) {
    if (panel >= 0 && panel < Count())
        explanations_[static_cast<size_t>(panel)] = text;
}

void PanelBar::SetWidth(int panel, int width) {
    if (panel < 0 || panel >= Count() || panels_[panel].width == width)
        return;
    // A width change moves every later panel and changes the size hint, so the whole geometry is
    // updated.
    panels_[panel].width = width;
    updateGeometry();
    update();
}

QString PanelBar::Text(int panel) const {
    return panel >= 0 && panel < Count() ? panels_[panel].text : QString();
}

void PanelBar::SetStretch(int panel) {
    // No range check here; PanelRect uses the last panel when this value is out of range.
    stretch_ = panel;
    update();
}

QRect PanelBar::PanelRect(int panel) const {
    int total = 0;
    for (const Panel& p : panels_)
        total += p.width;
    // Example: widths 20, 50, 50 and 50 total 170. In a bar 200 wide, the spare 30 goes to the
    // last panel, which then spans 120 to 199. In a bar narrower than the total, spare is 0 and
    // the panels run past the right edge.
    const int stretch = stretch_ >= 0 && stretch_ < Count() ? stretch_ : Count() - 1;
    const int spare = std::max(0, width() - total);
    auto widthOf = [&](int i) { return panels_[i].width + (i == stretch ? spare : 0); };
    int left = 0;
    for (int i = 0; i < panel && i < Count(); ++i)
        left += widthOf(i);
    return QRect(QPoint(left, 0), QPoint(left + widthOf(panel) - 1, height() - 1));
}

QSize PanelBar::sizeHint() const {
    int total = 0;
    for (const Panel& p : panels_)
        total += p.width;
    // The height is the font's line height plus 8, for the bevel and padding.
    return QSize(total, fontMetrics().height() + 8);
}

QSize PanelBar::minimumSizeHint() const {
    return sizeHint();
}

void PanelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    for (int i = 0; i < Count(); ++i) {
        const QRect r = PanelRect(i);
        // The frame is inset 1 pixel at the left, right and bottom and 2 at the top.
        const QRect inner = r.adjusted(1, 2, -1, -1);
        if (panels_[i].bevel) {
            // A thin sunken frame, as status-bar panels have.
            painter.setPen(pal.color(QPalette::Dark));
            painter.drawLine(inner.topLeft(), inner.topRight());
            painter.drawLine(inner.topLeft(), inner.bottomLeft());
            painter.setPen(pal.color(QPalette::Light));
            painter.drawLine(inner.bottomLeft(), inner.bottomRight());
            painter.drawLine(inner.topRight(), inner.bottomRight());
        }
        if (panels_[i].ownerDrawn) {
            if (drawPanel) {
                // Saving and restoring keeps the owner's pen, brush and hints from affecting later
                // panels.
                painter.save();
                drawPanel(painter, i, r);
                painter.restore();
            }
            continue;
        }
        painter.setPen(
            pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QRect textRect = inner.adjusted(kTextMargin, 0, -kTextMargin, 0);
        const QString shown =
            fontMetrics().elidedText(panels_[i].text, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, static_cast<int>(panels_[i].alignment | Qt::AlignVCenter),
                         shown);
    }
}

bool PanelBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // What the panel tells, and a text too long for its panel whole, when the mouse
        // rests on it.
        auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < Count(); ++i) {
            const QRect r = PanelRect(i);
            if (!r.contains(help->pos()))
                continue;
            // The text width available inside the frame and margins: an 80-pixel panel leaves 80 -
            // 2 - 8 = 70.
            const int room = r.width() - 2 - 2 * kTextMargin;
            QString tip = explanations_[static_cast<size_t>(i)];
            if (!panels_[i].ownerDrawn && fontMetrics().horizontalAdvance(panels_[i].text) > room)
                tip = panels_[i].text.trimmed() + (tip.isEmpty() ? "" : "\n\n" + tip);
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, this, r);
            return true;
        }
        // A point outside every panel hides any tip.
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void PanelBar::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event->position().toPoint());
}

void PanelBar::mousePressEvent(QMouseEvent* event) {
    // pressed_ records a left press inside the bar; it is reset on every release, so a click needs
    // both press and release here.
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    emit mousePressed(event->position().toPoint());
}

void PanelBar::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit mouseReleased(at);
    if (event->button() == Qt::LeftButton && pressed_ && rect().contains(at))
        emit clicked(at);
    pressed_ = false;
}

} // namespace vantrel::ui
