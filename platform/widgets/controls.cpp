/*
 * Lays out windows and controls from twip measurements and sets their text in the default font,
 * keeping no state between calls. Caption fitting measures the label's current width, so a label
 * has to be placed before its caption is fitted.
 */
#include "controls.h"

#include "defaultfont.h"
#include "twips.h"

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace zrv {

QLabel *makeLabel(const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

void setFittedCaption(QLabel *label, const QString &caption)
{
    QFont font = defaultFont();
    const int width = label->contentsRect().width();
    // The condition measures the font before the body shrinks it, so a caption that fits at 10
    // pixels stays at 10. Otherwise 9, 8 and so on are tried down to 1, which is kept even if
    // still too wide.
    for (int size = QFontInfo(font).pixelSize() - 1; size >= 1 && QFontMetrics(font).horizontalAdvance(caption) > width;
         --size)
        font.setPixelSize(size);
    label->setFont(font);
    label->setText(caption);
    label->setToolTip(caption);
}

void placeWindow(QWidget *window, int left, int top, int width, int height)
{
    // Every property is the program's own, so none comes from a font the
    // desktop sets for the application or for a kind of control.
    QFont font = defaultFont();
    font.setResolveMask(QFont::AllPropertiesResolved);
    window->setFont(font);
    window->setGeometry(QRect(twipsPoint(left, top), twipsSize(width, height)));
    // Setting the geometry alone would leave the window resizable by the user.
    window->setFixedSize(twipsSize(width, height));
}

void placeControls(std::initializer_list<Placement> controls)
{
    for (const Placement &p : controls) {
        p.widget->setObjectName(QLatin1String(p.name));
        p.widget->setGeometry(twipsRect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
    }
}

// The second colour is drawn last, so it wins the bottom left and top right corners, which both
// passes touch.
void drawEdge(QPainter &painter, const QRect &rect, const QColor &topLeft, const QColor &bottomRight)
{
    painter.setPen(topLeft);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

void chainTabOrder(std::initializer_list<QWidget *> order)
{
    // Points at the preceding list entry, null for the first control. A list of a, b, c links a to
    // b, then b to c; an empty or single-entry list links nothing.
    const QWidget *const *previous = nullptr;
    for (auto it = order.begin(); it != order.end(); ++it) {
        if (previous)
            QWidget::setTabOrder(const_cast<QWidget *>(*previous), *it);
        previous = it;
    }
}

} // namespace zrv
