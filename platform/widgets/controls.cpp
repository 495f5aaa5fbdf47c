#include "controls.h"

#include "twips.h"

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace zrv {

QLabel *makeLabel(const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

void placeWindow(QWidget *window, int left, int top, int width, int height)
{
    window->setGeometry(QRect(twipsPoint(left, top), twipsSize(width, height)));
    window->setFixedSize(twipsSize(width, height));
}

void placeControls(std::initializer_list<Placement> controls)
{
    for (const Placement &p : controls) {
        p.widget->setObjectName(QLatin1String(p.name));
        p.widget->setGeometry(twipsRect(p.twips.x(), p.twips.y(), p.twips.width(), p.twips.height()));
    }
}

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
    const QWidget *const *previous = nullptr;
    for (auto it = order.begin(); it != order.end(); ++it) {
        if (previous)
            QWidget::setTabOrder(const_cast<QWidget *>(*previous), *it);
        previous = it;
    }
}

} // namespace zrv
