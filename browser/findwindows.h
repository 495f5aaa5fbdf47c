// The Find and Go to windows of the main window (Ctrl+F and Ctrl+G): small
// titled windows beside it, each a line box, a button and a line for the
// answer, in the system's dialog font. What their buttons do is the main
// window's; these only take the text and show the answer. Escape and the
// close box put them away.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
class QLabel;
class QPushButton;
QT_END_NAMESPACE

namespace zrv {

class PlatformServices;
class TextBox;

// Where a window of the main window's is shown: beside the main window, on
// its screen, so as to hide none of it (below it, else to its right, above or
// left, the first where it fits, made smaller down to its least size where
// the room there asks it; else where it covers least), unless the user
// has moved it since it was last placed there: then it stays where they put it.
class BesidePlacement {
public:
    // Moves window into place, before it is shown.
    void place(QWidget *window, QWidget *mainWindow);

private:
    std::optional<QPoint> m_placedAt;
    bool m_placedByUser = false;
};

// A window of the main window's that opens beside it (BesidePlacement) and
// is put away, never closed, by Escape and its close box.
class BesideWindow : public QWidget {
protected:
    // A tool window of its own, titled, with a close box.
    BesideWindow();
    // Shows the window beside mainWindow, placed anew only when it was
    // hidden, raised and active.
    void showBeside(QWidget *mainWindow);
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Hides the window and makes the window it was opened over the active one
    // again, so that its keys (Ctrl+F, Ctrl+G, F3, Ctrl+K) work at once, with
    // or without a window manager to hand the activation back.
    void putAway();

private:
    QPointer<QWidget> m_over;
    BesidePlacement m_placement;
};

class SearchWindow : public BesideWindow {
    Q_OBJECT

public:
    // Shows the window beside the main window, on its screen, so as to hide
    // none of it: below it, else to its right, above or left, the first where
    // it fits; else where it covers least. Where it was if already shown, or
    // if the user moved it since it was last placed. Its line box has the
    // focus and its text selected.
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
    // With withCaption, a caption above the box names it; otherwise boxName does.
    SearchWindow(const QString &title, const QString &boxName, const QString &buttonCaption,
                 const QString &buttonName, int maxLength, PlatformServices &services,
                 std::function<void()> action, bool withCaption = false);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showAnswer();

    TextBox *m_box;
    QPushButton *m_button;
    QLabel *m_answer;
    QLabel *m_caption = nullptr;
    QString m_answerText;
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
    // The caption gives the numbers there are, 1 to last.
    void setLastGame(std::int32_t last);
};

} // namespace zrv
