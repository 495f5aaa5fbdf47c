#include "frmtelefon.h"

#include "checkwindow.h"
#include "findwindows.h"
#include "textbox.h"

#include "form1.h"
#include "form2.h"
#include "accessibility.h"
#include "colours.h"
#include "controls.h"
#include "graphicalbutton.h"
#include "services.h"
#include "statusbar.h"
#include "zapis.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>

#include <initializer_list>

namespace zrv {

namespace {

// QChar is one 16-bit unit, as char16_t is, so the pointer can be read as either. The QString
// copies the units, so the view need only last for the call.
QString toQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

} // namespace

frmTelefon::frmTelefon(PlatformServices &services, FileSystem &fs, const std::string &fileName,
                       GameCheckOpener *games)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint)
    , m_services(services)
    , m_cursor(*this, services, fs, fileName)
    , m_games(games)
{
    // Create, in tab order.
    txtAdresa = new TextBox(int(fieldInfo(Field::Adresa).width), services, this);
    txtTelefon = new TextBox(int(fieldInfo(Field::Telefon).width), services, this);
    txtKomentar = new MemoBox(int(fieldInfo(Field::Komentar).width), services, this);
    cmdNov = new GraphicalButton(QStringLiteral("NEW"), colour::DarkGrey, this);
    cmdNareden = new GraphicalButton(QStringLiteral("NEXT"), colour::DarkGrey, this);
    cmdPrethoden = new GraphicalButton(QStringLiteral("BACK"), colour::DarkGrey, this);
    cmdIzlez = new GraphicalButton(QStringLiteral("EXIT"), colour::DarkGrey, this);
    txtIme = new TextBox(int(fieldInfo(Field::Ime).width), services, this);
    lblIme = makeLabel(QStringLiteral("GameName"), this);
    lblAdresa = makeLabel(QStringLiteral("Description"), this);
    lblTelefon = makeLabel(QStringLiteral("Telfon:"), this);
    lblKomentar = makeLabel(QStringLiteral("Addresses"), this);
    Command1 = new GraphicalButton(QStringLiteral("About"), colour::Grey, this);
    Label1 = makeLabel(QString(), this);
    StatusBar1 = new StatusBar(this);
    Command2 = new GraphicalButton(QStringLiteral("Font"), colour::Grey, this);

    // Configure.
    setWindowTitle(QStringLiteral("Zorvantic by Quennet27"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zorvantic.png")));
    applyColours(this, colour::MenuText, colour::HighlightText);
    placeWindow(this, 4350, 3975, 6255, 2025);

    placeControls({
        {txtAdresa, "txtAdresa", QRect(240, 4800, 3375, 285)},
        {txtTelefon, "txtTelefon", QRect(600, 4800, 4095, 285)},
        {txtKomentar, "txtKomentar", QRect(1200, 480, 3375, 1215)},
        {cmdNov, "cmdNov", QRect(4680, 120, 1335, 255)},
        {cmdNareden, "cmdNareden", QRect(4680, 480, 1335, 255)},
        {cmdPrethoden, "cmdPrethoden", QRect(4680, 840, 1335, 255)},
        {cmdIzlez, "cmdIzlez", QRect(4680, 1440, 1335, 255)},
        {txtIme, "txtIme", QRect(1200, 120, 3375, 285)},
        {lblIme, "lblIme", QRect(120, 120, 975, 255)},
        {lblAdresa, "lblAdresa", QRect(0, 4440, 855, 255)},
        {lblTelefon, "lblTelefon", QRect(960, 4560, 615, 255)},
        {lblKomentar, "lblKomentar", QRect(120, 600, 855, 255)},
        {Command1, "Command1", QRect(120, 1440, 975, 255)},
        {Label1, "Label1", QRect(120, 840, 975, 255)},
        {Command2, "Command2", QRect(120, 1080, 975, 255)},
        {StatusBar1, "StatusBar1", QRect(0, 1770, 6255, 255)},
    });

    applyEntryColours(txtKomentar, colour::MenuText, colour::Red);
    applyEntryColours(txtIme, colour::MenuText, colour::Red);
    txtKomentar->verticalScrollBar()->setPalette(facePalette());
    applyColours(lblIme, colour::Black, colour::Green);
    applyColours(lblAdresa, colour::ButtonText, colour::Green);
    applyColours(lblTelefon, colour::ButtonText, colour::Green);
    applyColours(lblKomentar, colour::ButtonText, colour::Green);
    applyColours(Label1, colour::WindowText, colour::White);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    applyEntryColours(txtAdresa, colour::WindowBackground, colour::WindowText);
    applyEntryColours(txtTelefon, colour::WindowBackground, colour::WindowText);

    setAccessibleRole(this, WindowRole::Frame);
    nameAfterLabel(lblIme, txtIme);
    nameAfterLabel(lblAdresa, txtAdresa);
    nameAfterLabel(lblTelefon, txtTelefon);
    nameAfterLabel(lblKomentar, txtKomentar);

    for (QWidget *hidden : std::initializer_list<QWidget *>{txtAdresa, txtTelefon, lblAdresa, lblTelefon})
        hidden->setVisible(false);

    chainTabOrder({txtAdresa, txtTelefon, txtKomentar, cmdNov, cmdNareden, cmdPrethoden, cmdIzlez, txtIme,
                   Command1, Command2});
    // The first control in tab order that can take the focus.
    txtKomentar->setFocus();

    // Connect.
    connect(cmdNov, &QPushButton::clicked, this, &frmTelefon::cmdNov_Click);
    connect(cmdNareden, &QPushButton::clicked, this, &frmTelefon::cmdNareden_Click);
    connect(cmdPrethoden, &QPushButton::clicked, this, &frmTelefon::cmdPrethoden_Click);
    connect(cmdIzlez, &QPushButton::clicked, this, &frmTelefon::cmdIzlez_Click);
    connect(Command1, &QPushButton::clicked, this, &frmTelefon::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmTelefon::Command2_Click);
    txtTelefon->installEventFilter(this);

    // Keys only: nothing on the window shows them.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this), &QShortcut::activated, this,
            &frmTelefon::openFindWindow);
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this,
            [this] { findText(m_lastFind, false); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this), &QShortcut::activated, this,
            &frmTelefon::openGoToWindow);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this), &QShortcut::activated, this,
            &frmTelefon::openCheckWindow);
    // The check follows the box as it is typed in and as NEW, NEXT and BACK fill it.
    connect(txtKomentar, &QPlainTextEdit::textChanged, this, [this] {
        if (m_checkWindow && m_checkWindow->isVisible())
            m_checkWindow->setAddresses(txtKomentar->text());
    });
}

// Defined here, where FindWindow and GoToWindow are complete types, as deleting them through their
// owning pointers requires.
frmTelefon::~frmTelefon() = default;

bool frmTelefon::Form_Load()
{
    return m_cursor.startUp();
}

void frmTelefon::cmdNov_Click()
{
    m_cursor.newRecord();
}

void frmTelefon::cmdNareden_Click()
{
    m_cursor.nextRecord();
}

void frmTelefon::cmdPrethoden_Click()
{
    m_cursor.previousRecord();
}

void frmTelefon::cmdIzlez_Click()
{
    m_cursor.exitProgram();
    // exitProgram returns nothing, so the file tells how it went: still open means that the save
    // failed, and the search windows stay as they are.
    if (!m_cursor.isOpen())
        hideSearchWindows();
}

void frmTelefon::Command1_Click()
{
    Form1::instance()->showModeless();
}

void frmTelefon::Command2_Click()
{
    if (!m_fontDialog)
        m_fontDialog = std::make_unique<Form2>(m_services);
    m_fontDialog->setFontTargets(txtKomentar, txtIme);
    m_fontDialog->showModeless();
}

// Closing through the frame leaves the way EXIT does: the record on screen is
// saved first, and a failed save keeps the window open. Once an end from
// outside (the session's, say) has saved and closed the file, the window
// closes as asked, so that the end goes on.
void frmTelefon::closeEvent(QCloseEvent *event)
{
    if (!m_cursor.isOpen()) {
        event->accept();
        return;
    }
    // Refused before the outcome is known, because a failed save must leave the window up. When
    // the save works, the end comes from exitProgram and not from this event.
    event->ignore();
    m_cursor.exitProgram();
    if (!m_cursor.isOpen())
        hideSearchWindows();
}

void frmTelefon::hideEvent(QHideEvent *event)
{
    // Qt can also send a hide event when the window is minimised, so the search windows may go
    // away then too.
    hideSearchWindows();
    QWidget::hideEvent(event);
}

void frmTelefon::hideSearchWindows()
{
    if (m_findWindow)
        m_findWindow->hide();
    if (m_goToWindow)
        m_goToWindow->hide();
    if (m_checkWindow)
        m_checkWindow->hide();
}

void frmTelefon::openCheckWindow()
{
    if (!m_checkWindow) {
        if (!m_games) {
            m_systemGames = systemGameCheckOpener();
            m_games = m_systemGames.get();
        }
        m_checkWindow = std::make_unique<CheckWindow>(*m_games);
        connect(m_checkWindow.get(), &CheckWindow::lineSigned, this, &frmTelefon::replaceAddressLine);
    }
    m_checkWindow->setAddresses(txtKomentar->text());
    m_checkWindow->openOver(this);
}

void frmTelefon::replaceAddressLine(int line, const QString &was, const QString &signedLine)
{
    // Numbered as the check numbers them: between CR LF.
    const QString lineBreak = QStringLiteral("\r\n");
    QStringList lines = txtKomentar->text().split(lineBreak);
    if (line < 1 || line > lines.size() || lines[line - 1] != was)
        return;
    lines[line - 1] = signedLine;
    txtKomentar->setText(lines.join(lineBreak));
}

void frmTelefon::openFindWindow()
{
    if (!m_findWindow)
        m_findWindow = std::make_unique<FindWindow>(m_services, [this](const QString &text) { findText(text, true); });
    // A window coming back from hidden starts without its old answer, and is cleared before
    // openOver measures it. One still visible keeps its answer.
    if (!m_findWindow->isVisible())
        m_findWindow->setAnswer(QString());
    m_findWindow->openOver(this);
}

void frmTelefon::findText(const QString &text, bool fromFindWindow)
{
    if (text.isEmpty()) {
        m_services.beep();
        return;
    }
    m_lastFind = text;
    bool busy = false;
    const auto result = m_cursor.findNext({QStringView(text).utf16(), std::size_t(text.size())}, [&busy] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busy = true;
    });
    if (busy)
        QApplication::restoreOverrideCursor();
    QString answer;
    switch (result) {
    case RecordCursor::FindResult::Shown:
    case RecordCursor::FindResult::Failed: break;
    case RecordCursor::FindResult::ShownPastLast:
        answer = QStringLiteral("Past the last game, game %1 holds \"%2\".")
                     .arg(QString::number(m_cursor.currentRecord()), text);
        break;
    case RecordCursor::FindResult::OnlyOnScreen:
        answer = QStringLiteral("Only the game on screen holds \"%1\".").arg(text);
        break;
    case RecordCursor::FindResult::NoMatch:
        m_services.beep();
        answer = QStringLiteral("No game holds \"%1\".").arg(text);
        break;
    }
    if (m_findWindow && (fromFindWindow || m_findWindow->isVisible()))
        m_findWindow->setAnswer(answer);
}

void frmTelefon::openGoToWindow()
{
    if (!m_goToWindow)
        m_goToWindow = std::make_unique<GoToWindow>(m_services, [this](qint64 number) { goToNumber(number); });
    if (!m_goToWindow->isVisible())
        m_goToWindow->setAnswer(QString());
    m_goToWindow->setLastGame(m_cursor.lastRecord());
    m_goToWindow->openOver(this);
}

void frmTelefon::goToNumber(qint64 number)
{
    switch (m_cursor.goToRecord(number)) {
    case RecordCursor::GoToResult::Shown:
        m_goToWindow->hide();
        activateWindow();
        break;
    case RecordCursor::GoToResult::OutOfRange:
        m_services.beep();
        m_goToWindow->setLastGame(m_cursor.lastRecord());
        m_goToWindow->setAnswer(QStringLiteral("Games are numbered 1 to %1.").arg(m_cursor.lastRecord()));
        break;
    case RecordCursor::GoToResult::Failed: m_goToWindow->setAnswer(QString()); break;
    }
}

bool frmTelefon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtTelefon && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keys that type a character; Delete moves no character in, as on the desktop it types none,
        // and Tab moves the focus on before any box sees it.
        const bool focusKey = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Keys without text, such as the arrows, go straight on to the box.
        if (!key->text().isEmpty() && key->key() != Qt::Key_Delete && !focusKey) {
            // Only the first unit is tested. One above 32767 turns negative here and is refused
            // like any other value below 48.
            qint16 KeyAscii = qint16(key->text().at(0).unicode());
            txtTelefon_KeyPress(KeyAscii);
            // Zero is the handler's sign for a refused key, and returning true stops the event. An
            // A arrives as 65 and comes back as 0, while a 5 stays 53 and goes on to the box.
            if (KeyAscii == 0)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmTelefon::txtTelefon_KeyPress(qint16 &KeyAscii)
{
    // Lets through Backspace (8) and the digits 0 to 9 (48 to 57). Anything else is set to 0 for
    // eventFilter to drop.
    if (KeyAscii != 8 && (KeyAscii < 48 || KeyAscii > 57)) {
        KeyAscii = 0;
        m_services.beep();
    }
}

std::u16string_view frmTelefon::fieldText(Field field) const
{
    // text() returns a temporary, so a view of it would dangle. Each field has a string of its own
    // to keep it in, so the views of all four fields can be held at once, each until the next call
    // for its field.
    QString &text = m_fieldTexts[std::size_t(field)];
    switch (field) {
    case Field::Ime: text = txtIme->text(); break;
    case Field::Adresa: text = txtAdresa->text(); break;
    case Field::Telefon: text = txtTelefon->text(); break;
    case Field::Komentar: text = txtKomentar->text(); break;
    }
    return {QStringView(text).utf16(), std::size_t(text.size())};
}

void frmTelefon::setFieldText(Field field, std::u16string_view text)
{
    switch (field) {
    case Field::Ime: txtIme->setText(toQString(text)); break;
    case Field::Adresa: txtAdresa->setText(toQString(text)); break;
    case Field::Telefon: txtTelefon->setText(toQString(text)); break;
    case Field::Komentar: txtKomentar->setText(toQString(text)); break;
    }
}

void frmTelefon::setCounter(std::u16string_view caption)
{
    setFittedCaption(Label1, toQString(caption));
}

void frmTelefon::focusName()
{
    // With this reason a QLineEdit does not select its whole text, as it does when Tab brings the
    // focus.
    txtIme->setFocus(Qt::OtherFocusReason);
}

} // namespace zrv
