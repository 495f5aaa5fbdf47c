// Building blocks the windows share: plain-text labels, controls placed by
// twips, and the tab order.
#pragma once

#include <QRect>
#include <QtGlobal>

#include <initializer_list>

QT_BEGIN_NAMESPACE
class QLabel;
class QString;
class QWidget;
QT_END_NAMESPACE

namespace zrv {

// A label that shows its caption as plain text and never takes the focus.
QLabel *makeLabel(const QString &caption, QWidget *parent);

struct Placement {
    QWidget *widget;
    const char *name;
    QRect twips; // left, top, width, height
};

// Names each control and puts it at its place, converted from twips.
void placeControls(std::initializer_list<Placement> controls);

// Tab goes from each control to the next in the list.
void chainTabOrder(std::initializer_list<QWidget *> order);

} // namespace zrv
