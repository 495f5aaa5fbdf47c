#include "borderlesswindow.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace zrv {

BorderlessWindow::BorderlessWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    // Deleted while the application still exists, which an unowned widget must be.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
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
    hide();
}

} // namespace zrv
