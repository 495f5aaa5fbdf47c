// What the two small windows have in common: no border, no owner, not in the
// task bar, one instance for the whole run, shown without blocking the main
// window, and put away rather than destroyed.
#pragma once

#include <QWidget>

namespace zrv {

class BorderlessWindow : public QWidget {
    Q_OBJECT

public:
    // Shows the window (the same one, as it was left), which does not block the main window.
    void showModeless();

protected:
    BorderlessWindow();
    // A close from the window manager only puts the window away, as its own button does.
    void closeEvent(QCloseEvent *event) override;
};

} // namespace zrv
