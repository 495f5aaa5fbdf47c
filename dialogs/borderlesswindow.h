// What the two small windows have in common: no border, no owner, not in the
// task bar, one instance for the whole run, shown without blocking the main
// window, and put away rather than destroyed.
#pragma once

#include <QCoreApplication>
#include <QPointer>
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

// The one window of type T, made on first use. It has no owner to take it
// down, and must go while the application still exists: when the event loop
// ends, or, where none ever ran, as the application is destroyed.
template <typename T>
T *singleInstance()
{
    static QPointer<T> window;
    if (!window) {
        window = new T;
        auto destroy = [] { delete window.data(); };
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window.data(), destroy);
        qAddPostRoutine(destroy);
    }
    return window.data();
}

} // namespace zrv
