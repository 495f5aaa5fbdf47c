// The About box: the program's name and version, its author with his e-mail
// and web addresses, and how to send in addresses for the next version.
#pragma once

#include "borderlesswindow.h"

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

namespace zrv {

class GraphicalButton;

class Form1 : public BorderlessWindow {
    Q_OBJECT

public:
    // The one About box, made on first use and kept until the program ends.
    static Form1 *instance();

private:
    Form1();

    void Command1_Click();

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label5;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label6;
    GraphicalButton *Command1;
};

} // namespace zrv
