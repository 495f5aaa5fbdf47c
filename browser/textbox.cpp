#include "textbox.h"

#include "codepage.h"
#include "services.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>

namespace zrv {

namespace {

// What of some text goes into a box with room stored bytes left.
struct Admission {
    QString text;     // what goes in, in its stored form
    bool unstorable;  // characters the file cannot store were left out
    bool cut;         // a tail that did not fit was left out
};

// Removes every character the data file cannot store; true when it removed any.
bool removeUnstorable(QString &text)
{
    const auto oldSize = text.size();
    text.removeIf([](QChar c) { return !isAnsiRepresentable(c.unicode()); });
    return text.size() != oldSize;
}

// Text in its stored form, as the program sets it: characters the file cannot
// store are left out, then the rest from the first that does not fit. In a
// multi-line box CR LF is one line break of two bytes, a lone CR or LF one of
// one byte; in a single-line box every character is one byte.
Admission admitStored(QString text, int room, bool multiLine)
{
    Admission admitted{{}, false, false};
    admitted.unstorable = removeUnstorable(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool crLf = multiLine && text.at(i) == QLatin1Char('\r') && i + 1 < text.size()
                          && text.at(i + 1) == QLatin1Char('\n');
        const int cost = crLf ? 2 : 1;
        if (cost > room) {
            admitted.cut = true;
            break;
        }
        admitted.text += text.mid(i, cost);
        i += cost - 1;
        room -= cost;
    }
    return admitted;
}

// New input, typed, pasted or dropped: the same, except that in a multi-line
// box each of its line breaks (CR LF, CR or LF) is a new one, stored as CR LF.
Admission admitInput(QString input, int room, bool multiLine)
{
    if (multiLine) {
        input.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        input.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        input.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    }
    return admitStored(input, room, multiLine);
}

// Typed keys are refused quietly when they do not fit, as a full box refuses
// them; anything else left out is not visible at once, so it beeps.
void reportLeftOut(PlatformServices &services, const Admission &admitted, bool typed)
{
    if (admitted.unstorable || (admitted.cut && !typed))
        services.beep();
}

// Whether the box would put the key's text in: the rule the line and the text
// boxes follow (printable text, also with AltGr, which arrives as Ctrl+Alt,
// and format characters, which Ctrl+Shift types on some layouts; Ctrl and
// Ctrl+Shift alone make shortcuts).
bool insertsText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse || c.isHighSurrogate() || c == QLatin1Char('\t');
}

// Catches what the line box's own key handling puts in: characters the file
// cannot store (and, in a box for digits, anything else) are taken out again,
// with the beep.
class StorableValidator : public QValidator {
public:
    StorableValidator(PlatformServices &services, QObject *parent) : QValidator(parent), m_services(services) {}

    void setDigitsOnly(bool digitsOnly) { m_digitsOnly = digitsOnly; }

    State validate(QString &input, int &pos) const override
    {
        QString head = input.left(pos);
        const auto remove = [this](QString &text) {
            const auto oldSize = text.size();
            removeUnstorable(text);
            if (m_digitsOnly)
                text.removeIf([](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); });
            return text.size() != oldSize;
        };
        if (remove(input)) {
            remove(head);
            pos = int(head.size());
            m_services.beep();
        }
        return Acceptable;
    }

private:
    PlatformServices &m_services;
    bool m_digitsOnly = false;
};

enum class Break { CrLf = 0, Cr = 1, Lf = 2 };

// Each block of the memo box's document records the line break before it.
constexpr int kBreakProperty = QTextFormat::UserProperty + 1;

Break breakBefore(const QTextBlock &block)
{
    return Break(block.blockFormat().intProperty(kBreakProperty));
}

QTextBlockFormat breakFormat(Break kind)
{
    QTextBlockFormat format;
    format.setProperty(kBreakProperty, int(kind));
    return format;
}

int breakCost(Break kind)
{
    return kind == Break::CrLf ? 2 : 1;
}

QString breakText(Break kind)
{
    switch (kind) {
    case Break::CrLf: return QStringLiteral("\r\n");
    case Break::Cr: return QStringLiteral("\r");
    case Break::Lf: return QStringLiteral("\n");
    }
    return {};
}

// Text dragged in from elsewhere that the box took only part of is copied,
// not moved, so that its source keeps the rest.
void keepDragSource(QDropEvent *event, const Admission &admitted)
{
    if (event->isAccepted() && (admitted.cut || admitted.unstorable) && (event->possibleActions() & Qt::CopyAction))
        event->setDropAction(Qt::CopyAction);
}

} // namespace

TextBox::TextBox(int maxLength, PlatformServices &services, QWidget *parent)
    : QLineEdit(parent)
    , m_services(services)
{
    setMaxLength(maxLength);
    setValidator(new StorableValidator(services, this));
}

void TextBox::setDigitsOnly(bool digitsOnly)
{
    static_cast<StorableValidator *>(const_cast<QValidator *>(validator()))->setDigitsOnly(digitsOnly);
}

void TextBox::setText(const QString &text)
{
    const Admission admitted = admitStored(text, maxLength(), false);
    reportLeftOut(m_services, admitted, false);
    QLineEdit::setText(admitted.text);
}

int TextBox::room(int replaced) const
{
    return maxLength() - int(text().size()) + replaced;
}

void TextBox::pasteFrom(bool selection)
{
    if (isReadOnly())
        return;
    const QString clip = QApplication::clipboard()->text(selection ? QClipboard::Selection : QClipboard::Clipboard);
    const Admission admitted = admitInput(clip, room(int(selectedText().size())), false);
    reportLeftOut(m_services, admitted, false);
    if (!admitted.text.isEmpty())
        insert(admitted.text);
}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Paste) {
        pasteFrom(false);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // The line box names its paste action only by its caption.
    const QString pasteCaption = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste") || action->text().startsWith(pasteCaption)) {
            action->disconnect();
            connect(action, &QAction::triggered, this, [this] { pasteFrom(false); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection() && !isReadOnly()) {
        deselect();
        pasteFrom(true);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TextBox::dropEvent(QDropEvent *event)
{
    // Text dragged within the box is already in it.
    if (event->source() == this || !event->mimeData()->hasText() || isReadOnly()) {
        QLineEdit::dropEvent(event);
        return;
    }
    const Admission admitted = admitInput(event->mimeData()->text(), room(0), false);
    reportLeftOut(m_services, admitted, false);
    if (admitted.text.isEmpty()) {
        event->ignore();
        return;
    }
    QMimeData fitted;
    fitted.setText(admitted.text);
    QDropEvent drop(event->position(), event->possibleActions(), &fitted, event->buttons(), event->modifiers());
    drop.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&drop);
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
    keepDragSource(event, admitted);
}

void TextBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty() || isReadOnly()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    const Admission admitted
        = admitInput(event->commitString(), room(int(selectedText().size()) + event->replacementLength()), false);
    reportLeftOut(m_services, admitted, false);
    QInputMethodEvent fitted(event->preeditString(), event->attributes());
    fitted.setCommitString(admitted.text, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&fitted);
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

// Block text is the document's own: unlike toPlainText() it keeps no-break
// spaces, which the file stores as a byte of their own.
QString MemoBox::text() const
{
    QString stored;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            stored += breakText(breakBefore(block));
        stored += block.text();
    }
    return stored;
}

void MemoBox::setText(const QString &text)
{
    const Admission admitted = admitStored(text, m_maxLength, true);
    reportLeftOut(m_services, admitted, false);
    const QString &stored = admitted.text;
    // The text is put in piece by piece, each a change of the document: whoever
    // follows the box hears of the whole text once, not of the empty box and
    // each line on the way.
    QSignalBlocker quiet(this);
    document()->setUndoRedoEnabled(false);
    setPlainText(QString());
    QTextCursor cursor(document());
    qsizetype start = 0;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        cursor.insertText(stored.mid(start, i - start));
        Break kind = c == QLatin1Char('\n') ? Break::Lf : Break::Cr;
        if (kind == Break::Cr && i + 1 < stored.size() && stored.at(i + 1) == QLatin1Char('\n')) {
            kind = Break::CrLf;
            ++i;
        }
        cursor.insertBlock(breakFormat(kind));
        start = i + 1;
    }
    cursor.insertText(stored.mid(start));
    document()->setUndoRedoEnabled(true);
    document()->setModified(false);
    moveCursor(QTextCursor::Start);
    quiet.unblock();
    emit textChanged();
}

int MemoBox::storedCost(int from, int to) const
{
    int cost = 0;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int textEnd = block.position() + block.length() - 1; // where its break, if any, is
        cost += std::max(0, std::min(textEnd, to) - std::max(int(block.position()), from));
        const QTextBlock next = block.next();
        if (next.isValid() && textEnd >= from && textEnd < to)
            cost += breakCost(breakBefore(next));
    }
    return cost;
}

int MemoBox::storedLength() const
{
    return storedCost(0, document()->characterCount());
}

int MemoBox::room(int from, int to) const
{
    return m_maxLength - storedLength() + storedCost(from, to);
}

void MemoBox::insertAdmitted(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QStringList lines = text.split(QLatin1String("\r\n"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(breakFormat(Break::CrLf));
        cursor.insertText(lines.at(i));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void MemoBox::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly() || event == QKeySequence::Paste || event == QKeySequence::Undo || event == QKeySequence::Redo) {
        // A paste comes back through insertFromMimeData.
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    // Enter, with Shift or not, starts a new line, stored as CR LF.
    const bool lineBreak = event == QKeySequence::InsertParagraphSeparator || event == QKeySequence::InsertLineSeparator;
    if (lineBreak || insertsText(event)) {
        const QString typed = lineBreak ? QStringLiteral("\r\n") : event->text();
        const Admission admitted = admitInput(typed, room(from, to), true);
        event->accept();
        if (admitted.text != typed) {
            reportLeftOut(m_services, admitted, true);
            return;
        }
        if (lineBreak) {
            insertAdmitted(admitted.text);
            ensureCursorVisible();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MemoBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty() || isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The commit replaces the selection, or else a stretch around the cursor.
    const QTextCursor cursor = textCursor();
    int from = cursor.selectionStart();
    int to = cursor.selectionEnd();
    if (from == to && event->replacementLength() > 0) {
        from = cursor.position() + event->replacementStart();
        to = from + event->replacementLength();
    }
    const Admission admitted = admitInput(event->commitString(), room(from, to), true);
    reportLeftOut(m_services, admitted, false);
    if (!admitted.text.contains(QLatin1Char('\n'))) {
        QInputMethodEvent fitted(event->preeditString(), event->attributes());
        fitted.setCommitString(admitted.text, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&fitted);
        return;
    }
    // The box's own insertion would copy the line break kind of the line it
    // breaks; new breaks are CR LF.
    QInputMethodEvent replace;
    replace.setCommitString(QString(), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replace);
    insertAdmitted(admitted.text);
    if (!event->preeditString().isEmpty()) {
        QInputMethodEvent preedit(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&preedit);
    }
}

void MemoBox::dropEvent(QDropEvent *event)
{
    // The box puts a drop in through insertFromMimeData; text dragged within
    // the box is taken out of its place first.
    if (event->source() == viewport() || event->source() == this || !event->mimeData()->hasText() || isReadOnly()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    const Admission admitted = admitInput(event->mimeData()->text(), room(0, 0), true);
    if (admitted.text.isEmpty()) {
        reportLeftOut(m_services, admitted, false);
        event->ignore();
        return;
    }
    QPlainTextEdit::dropEvent(event);
    keepDragSource(event, admitted);
}

void MemoBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText() || isReadOnly())
        return;
    const QTextCursor cursor = textCursor();
    const Admission admitted = admitInput(source->text(), room(cursor.selectionStart(), cursor.selectionEnd()), true);
    reportLeftOut(m_services, admitted, false);
    if (!admitted.text.isEmpty())
        insertAdmitted(admitted.text);
}

} // namespace zrv
