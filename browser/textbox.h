// The entry boxes of the main window. Each stores into a fixed-width field of
// the data file, so it refuses what the field cannot hold: characters outside
// the file's code page (with the beep, since they would be lost on save), and
// text past the field's width.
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

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void pasteWhatFits();

    PlatformServices &m_services;
};

// A multi-line box holding at most maxLength characters, where each line break
// counts as two since it is stored as CR LF. text() gives the stored form: the
// text as it was set while unedited, with CR LF line breaks once edited.
class MemoBox : public QPlainTextEdit {
    Q_OBJECT

public:
    MemoBox(int maxLength, PlatformServices &services, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    QString plainText() const;
    // What of text can replace the selection without passing the limit.
    QString fitting(QString text);

    int m_maxLength;
    PlatformServices &m_services;
    QString m_original;
};

} // namespace zrv
