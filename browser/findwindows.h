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
    // The answer line is one line in the window's width, whatever the answer
    // quotes: line breaks are shown as blanks, and an answer too long for the
    // line is cut with an ellipsis and shown whole in its tooltip.
    void setAnswer(const QString &answer);
    // The whole answer, as given.
    QString answer() const;
    QString text() const;

protected:
    // The box goes through the main window's input gate and holds at most maxLength characters.
    SearchWindow(const QString &title, const QString &boxName, const QString &buttonCaption,
                 const QString &buttonName, int maxLength, PlatformServices &services,
                 std::function<void()> action);
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Hides the window and makes the window it was opened over the active one
    // again, so that its keys (Ctrl+F, Ctrl+G, F3) work at once, with or
    // without a window manager to hand the activation back.
    void putAway();
    void showAnswer();

    TextBox *m_box;
    QPushButton *m_button;
    QLabel *m_answer;
    QString m_answerText;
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
    // goTo is given the number typed (0 for none) on Enter and OK. The box
    // takes every digit a game number can have, whatever the count, so that a
    // number too large is answered rather than cut to one that is not.
    GoToWindow(PlatformServices &services, std::function<void(qint64)> goTo);
};

} // namespace zrv
