#include "ui/main/StatusPanels.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

// The widths panels 0 to 3 start with; the last one takes whatever room is left.
constexpr int StartWidths[StatusPanels::Count] = {70, 135, 210, 220};
constexpr int PanelGap = 2;
constexpr qreal SizeStepPt = 0.5;
constexpr qreal SmallestSizePt = 6;

// A panel asks for its starting width, but gives way down to its text's when another needs room.
class Panel : public QLabel {
public:
    Panel(const QString& text, int startWidth, QWidget* parent) : QLabel(text, parent), startWidth_(startWidth) {}
    QSize sizeHint() const override
    {
        QSize hint = QLabel::sizeHint();
        hint.setWidth(std::max(hint.width(), startWidth_));
        return hint;
    }

private:
    int startWidth_;
};

}  // namespace

StatusPanels::StatusPanels(const char* const (&texts)[Count], QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PanelGap);
    for (int i = 0; i < Count; ++i) {
        panels_[i] = new Panel(QString::fromLatin1(texts[i]), StartWidths[i], this);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The texts begin with their own blank; a frame's automatic indent would push their end out.
        panels_[i]->setIndent(0);
        row->addWidget(panels_[i], i == Count - 1 ? 1 : 0);
    }
}

void StatusPanels::setText(int index, const QString& text)
{
    panels_[index]->setText(text);
    fit();
}

void StatusPanels::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

void StatusPanels::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

int StatusPanels::neededWidth(const QFont& font) const
{
    const QFontMetrics metrics(font);
    int needed = PanelGap * (Count - 1);
    for (const QLabel* panel : panels_)
        needed += metrics.horizontalAdvance(panel->text()) + 2 * panel->frameWidth();
    return needed;
}

void StatusPanels::fit()
{
    // Each panel's minimum width is its text's (a label's own size hint); only the size is chosen here.
    QFont chosen = font();
    if (chosen.pointSizeF() > 0) {
        while (neededWidth(chosen) > width() && chosen.pointSizeF() - SizeStepPt >= SmallestSizePt)
            chosen.setPointSizeF(chosen.pointSizeF() - SizeStepPt);
    }
    for (QLabel* panel : panels_) {
        if (panel->font() != chosen)
            panel->setFont(chosen);
    }
}
