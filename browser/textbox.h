// The entry boxes of the main window. Each stores into a fixed-width field of
// the data file, so every change to a box's text passes one gate, whatever
// brings it (keys with any modifiers, paste, drop, an input method, the
// program's own setText): the gate leaves out characters outside the file's
// code page and whatever passes the field's width in stored bytes, and beeps
// when it leaves out anything the user did not see refused (a typed key that
// does not fit is simply not taken, as a full box does). Undo and redo only go
// back and forth between texts that came through the gate.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

namespace zrv {

class PlatformServices;

// A single-line box holding at most maxLength characters.
class TextBox : public QLineEdit {
    Q_OBJECT

public:
    TextBox(int maxLength, PlatformServices &services, QWidget *parent = nullptr);

    // Sets the text through the same gate as the user's input.
    void setText(const QString &text);
    // Whether the gate lets in the digits 0 to 9 only, from wherever they come.
    void setDigitsOnly(bool digitsOnly);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // Pastes the clipboard, or the X11 selection, through the gate.
    void pasteFrom(bool selection);
    int room(int replaced) const;

    PlatformServices &m_services;
};

// A multi-line box holding at most maxLength bytes of the data file. Each
// line break is kept as it was stored (CR LF, a lone CR or a lone LF) and
// counts the bytes it takes; a break typed or pasted is CR LF.
class MemoBox : public QPlainTextEdit {
    Q_OBJECT

public:
    MemoBox(int maxLength, PlatformServices &services, QWidget *parent = nullptr);

    // The text in its stored form, line breaks as they are kept.
    QString text() const;
    // Sets the text, in its stored form, through the same gate as the user's input.
    void setText(const QString &text);
    // Bytes the box's text takes in the file.
    int storedLength() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Bytes the document's positions from..to take in the file.
    int storedCost(int from, int to) const;
    int room(int from, int to) const;
    // Puts admitted input in place of the selection, as one undo step.
    void insertAdmitted(const QString &text);

    int m_maxLength;
    PlatformServices &m_services;
};

} // namespace zrv
