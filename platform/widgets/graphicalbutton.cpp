/*
 * Paints the button by hand instead of through the widget style, and adds Enter to the key
 * handling inherited from QPushButton.
 */
#include "graphicalbutton.h"

#include "colours.h"
#include "controls.h"

#include <QKeyEvent>
#include <QPainter>

namespace zrv {

GraphicalButton::GraphicalButton(const QString &caption, std::uint32_t backColour, QWidget *parent)
    : QPushButton(caption, parent)
    , m_back(backColour)
{
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in another field
    // could then press this one.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

QColor GraphicalButton::faceColour() const
{
    return resolveColour(m_back);
}

void GraphicalButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    const QColor face = faceColour();
    p.fillRect(r, face);

    const bool sunken = isDown();
    // Both edges derive from the face: a grey of 192 gets a dark edge near 77 and a white light
    // edge.
    const QColor light = face.lighter(170);
    const QColor dark = face.darker(250);
    drawEdge(p, r, sunken ? dark : light, sunken ? light : dark);

    QRect textRect = r.adjusted(1, 1, -1, -1);
    if (sunken)
        textRect.translate(1, 1);
    p.setPen(resolveColour(colour::ButtonText));
    p.setFont(font());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());

    if (hasFocus()) {
        QPen pen(resolveColour(colour::ButtonText));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        // drawRect paints one pixel beyond the width and height, so -3 leaves the same two-pixel
        // gap as the 2 opposite.
        p.drawRect(r.adjusted(2, 2, -3, -3));
    }
}

void GraphicalButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace zrv
