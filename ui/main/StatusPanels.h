#pragma once
// The main window's four status-bar panels. Every panel shows its whole text in any state: the
// panels start at the layout's widths (70, 135, 210 and the rest) and give way, each down to its
// own text, where another text needs the room; when the four texts together are wider than the
// bar (a port's reason beside a count in the tens of thousands), all four step down to a smaller
// size until they fit, and back up once they fit again.

#include <QWidget>

class QLabel;

class StatusPanels : public QWidget {
public:
    static constexpr int Count = 4;

    StatusPanels(const char* const (&texts)[Count], QWidget* parent);

    QLabel* panel(int index) const { return panels_[index]; }
    void setText(int index, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The width the four texts need in font, frames and gaps included.
    int neededWidth(const QFont& font) const;
    void fit();

    QLabel* panels_[Count] = {};
};
