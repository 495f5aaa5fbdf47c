#include "textbox.h"

#include "codepage.h"
#include "services.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QValidator>

namespace zrv {

namespace {

// Characters plain text takes in the file, where each line break is CR LF.
int storedCost(const QString &plain)
{
    return int(plain.size() + plain.count(QLatin1Char('\n')));
}

// Removes every character the data file cannot store; true when it removed any.
bool removeUnstorable(QString &text)
{
    const auto oldSize = text.size();
    text.removeIf([](QChar c) { return !isAnsiRepresentable(c.unicode()); });
    return text.size() != oldSize;
}

// Catches every way text can arrive in a line box (typing, drops, input
// methods): what the file cannot store is taken out again, with the beep.
class StorableValidator : public QValidator {
public:
    StorableValidator(PlatformServices &services, QObject *parent) : QValidator(parent), m_services(services) {}

    State validate(QString &input, int &pos) const override
    {
        QString head = input.left(pos);
        if (removeUnstorable(input)) {
            removeUnstorable(head);
            pos = int(head.size());
            m_services.beep();
        }
        return Acceptable;
    }

private:
    PlatformServices &m_services;
};

} // namespace

TextBox::TextBox(int maxLength, PlatformServices &services, QWidget *parent)
    : QLineEdit(parent)
    , m_services(services)
{
    setMaxLength(maxLength);
    setValidator(new StorableValidator(services, this));
}

void TextBox::pasteWhatFits()
{
    if (isReadOnly())
        return;
    QString clip = QApplication::clipboard()->text();
    if (removeUnstorable(clip))
        m_services.beep();
    // insert() keeps to maxLength, cutting what does not fit.
    if (!clip.isEmpty())
        insert(clip);
}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Paste) {
        pasteWhatFits();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            action->disconnect();
            connect(action, &QAction::triggered, this, &TextBox::pasteWhatFits);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

MemoBox::MemoBox(int maxLength, PlatformServices &services, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_maxLength(maxLength)
    , m_services(services)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(1);
}

// The document's text with its line breaks as '\n'. Unlike toPlainText() this
// keeps no-break spaces, which the file stores as a byte of their own.
QString MemoBox::plainText() const
{
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

QString MemoBox::text() const
{
    if (!document()->isModified())
        return m_original;
    QString plain = plainText();
    plain.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return plain;
}

void MemoBox::setText(const QString &text)
{
    m_original = text;
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setPlainText(shown);
    document()->setModified(false);
}

QString MemoBox::fitting(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (removeUnstorable(text))
        m_services.beep();
    QString selected = textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    selected.replace(QChar::LineSeparator, QLatin1Char('\n'));
    int room = m_maxLength - storedCost(plainText()) + storedCost(selected);
    QString fits;
    for (QChar c : text) {
        const int cost = c == QLatin1Char('\n') ? 2 : 1;
        if (cost > room)
            break;
        fits.append(c);
        room -= cost;
    }
    return fits;
}

void MemoBox::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Paste) {
        // Through insertFromMimeData, which keeps to the limit.
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const bool lineBreak = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
                           && !(event->modifiers() & Qt::ControlModifier);
    const QString typed = lineBreak ? QStringLiteral("\n") : event->text();
    const bool printable = lineBreak || (!typed.isEmpty() && typed.at(0).isPrint()
                                         && !(event->modifiers() & Qt::ControlModifier));
    if (printable && !isReadOnly()) {
        const QString fits = fitting(typed);
        if (fits.size() != typed.size()) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MemoBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent fitted(event->preeditString(), event->attributes());
    fitted.setCommitString(fitting(event->commitString()), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&fitted);
}

void MemoBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText() || isReadOnly())
        return;
    const QString fits = fitting(source->text());
    if (!fits.isEmpty())
        insertPlainText(fits);
}

} // namespace zrv
