// The Font dialog: sets the point size, the family and the bold, italic and
// underline styles of the main window's Addresses and name boxes.
#pragma once

#include "borderlesswindow.h"

#include <QPointer>

#include <functional>

QT_BEGIN_NAMESPACE
class QFont;
class QLabel;
class QLineEdit;
QT_END_NAMESPACE

namespace zrv {

class GraphicalButton;
class PlatformServices;

class Form2 : public BorderlessWindow {
    Q_OBJECT

public:
    // Beeps through services at a size it cannot take. The main window makes
    // its one Font dialog on first use and keeps it while it lives.
    explicit Form2(PlatformServices &services);

    // The boxes every action applies to, first then second; a box that has
    // been destroyed since is skipped.
    void setFontTargets(QWidget *first, QWidget *second);

private:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();

    void applyToTargets(const std::function<void(QFont &)> &change);

    QLabel *Label1;
    QLineEdit *Text1;
    GraphicalButton *Command1;
    QLabel *Label2;
    QLineEdit *Text2;
    GraphicalButton *Command2;
    GraphicalButton *Command3;
    GraphicalButton *Command4;
    GraphicalButton *Command5;
    GraphicalButton *Command6;

    QPointer<QWidget> m_first;
    QPointer<QWidget> m_second;
    PlatformServices &m_services;
};

} // namespace zrv
