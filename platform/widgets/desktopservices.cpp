#include "desktopservices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <QWidget>

namespace zrv {

void DesktopServices::beep()
{
    QApplication::beep();
}

void DesktopServices::messageBox(const std::string &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), QString::fromUtf8(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (QAbstractButton *ok = box.button(QMessageBox::Ok))
        ok->setIcon(QIcon()); // some styles decorate it; the box shows text and OK only
    box.exec();
}

void DesktopServices::endProgram()
{
    // Hidden rather than closed: closing would run the windows' own close
    // handling again. The event loop stops before it takes another event.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        window->hide();
    QCoreApplication::exit(0);
}

} // namespace zrv

namespace zrv {

std::optional<std::string> DesktopServices::askWhereToKeep(const std::string &fileName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromUtf8(kApplicationTitle),
                                                        QDir(folder).filePath(QString::fromUtf8(fileName)));
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen).toStdString();
}

} // namespace zrv
