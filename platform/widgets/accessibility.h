// What assistive technology (a screen reader over AT-SPI or UI Automation)
// is told about the windows: their roles, the entry boxes' names and the
// status bar's panels. None of it changes what is drawn.
#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QLabel;
class QWidget;
QT_END_NAMESPACE

namespace zrv {

// A frame is a main window; a dialog a secondary window opened from it.
enum class WindowRole { Frame, Dialog };

void setAccessibleRole(QWidget *window, WindowRole role);

// The label names the box for assistive technology: it becomes the label's
// buddy, and its caption, without a closing colon, the box's accessible name.
void nameAfterLabel(QLabel *label, QWidget *box);

// Makes the status bar's panels readable as text; done once, by the first
// status bar, and by setAccessibleRole.
void installAccessibleInterfaces();

} // namespace zrv
