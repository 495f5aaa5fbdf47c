/*
 * Shows and hides a reusable, parentless tool window.
 */
#include "borderlesswindow.h"

#include <QCloseEvent>

namespace zrv {

BorderlessWindow::BorderlessWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
}

void BorderlessWindow::showModeless()
{
    show();
    raise();
    activateWindow();
}

void BorderlessWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    // An ignored close leaves the window visible, so it is hidden here.
    hide();
}

} // namespace zrv
