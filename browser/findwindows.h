// The Find and Go to windows of the main window (Ctrl+F and Ctrl+G): small
// titled windows over it, each a line box, a button and a line for the
// answer, in the system's dialog font. What their buttons do is the main
// window's; these only take the text and show the answer. Escape and the
// close box put them away.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
class QLabel;
class QPushButton;
QT_END_NAMESPACE

namespace zrv {

class PlatformServices;
class TextBox;

class SearchWindow : public QWidget {
    Q_OBJECT

public:
    // Shows the window over the main window (where it was, if already shown),
    // its line box with the focus and its text selected.
    void openOver(QWidget *mainWindow);
    void setAnswer(const QString &answer);
    QString answer() const;
    QString text() const;

protected:
    // The box goes through the main window's input gate and holds at most maxLength characters.
    SearchWindow(const QString &title, const QString &boxName, const QString &buttonCaption,
                 const QString &buttonName, int maxLength, PlatformServices &services,
                 std::function<void()> action);
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Hides the window and makes the window it was opened over the active one
    // again, so that its keys (Ctrl+F, Ctrl+G, F3) work at once, with or
    // without a window manager to hand the activation back.
    void putAway();

    TextBox *m_box;
    QPushButton *m_button;
    QLabel *m_answer;
    QPointer<QWidget> m_over;
};

class FindWindow : public SearchWindow {
    Q_OBJECT

public:
    // find is given the box's text on Enter, "Find next" and F3.
    FindWindow(PlatformServices &services, std::function<void(const QString &)> find);
};

class GoToWindow : public SearchWindow {
    Q_OBJECT

public:
    // goTo is given the box's text on Enter and OK.
    GoToWindow(PlatformServices &services, std::function<void(const QString &)> goTo);

    // The box takes as many digits as the highest game number has.
    void setLastNumber(qint64 last);
};

} // namespace zrv
