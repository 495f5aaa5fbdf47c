// Building blocks the windows share: plain-text labels, controls placed by
// twips in the program's own font, 3D edges, and the tab order.
#pragma once

#include <QRect>
#include <QtGlobal>

#include <initializer_list>

QT_BEGIN_NAMESPACE
class QColor;
class QLabel;
class QPainter;
class QString;
class QWidget;
QT_END_NAMESPACE

namespace zrv {

// A label that shows its caption as plain text from its top left corner and
// never takes the focus.
QLabel *makeLabel(const QString &caption, QWidget *parent);

// Shows caption whole in the label's width: in the program's font where it
// fits, else in the largest smaller pixel size that fits (a counter up to
// "9999of 9999" stays at 7 pixels or more). The caption is also the tooltip.
void setFittedCaption(QLabel *label, const QString &caption);

struct Placement {
    QWidget *widget;
    const char *name;
    QRect twips; // left, top, width, height
};

// Puts a window's client area at its fixed screen place and size, in twips.
// The window and its controls take the program's font whatever the desktop
// sets, since every box is sized for it.
void placeWindow(QWidget *window, int left, int top, int width, int height);

// Names each control and puts it at its place, converted from twips.
void placeControls(std::initializer_list<Placement> controls);

// A one-pixel 3D edge along rect: topLeft on the top and left sides,
// bottomRight on the others. Light over dark is raised, dark over light sunken.
void drawEdge(QPainter &painter, const QRect &rect, const QColor &topLeft, const QColor &bottomRight);

// Tab goes from each control to the next in the list.
void chainTabOrder(std::initializer_list<QWidget *> order);

} // namespace zrv
