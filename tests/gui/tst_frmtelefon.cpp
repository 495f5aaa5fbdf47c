/*
 * Drives the real main window with synthetic key, mouse, clipboard, drop and input-method events,
 * then compares what the widgets show, what the fake services logged and which bytes lie in the
 * notebook file. The Qt Test runner feeds the rows of a slot ending in _data to the slot of the
 * same name, one at a time. Around each row, init makes a fresh scratch folder, startWith fills
 * the notebook, shows the window and empties the log, and cleanup drops the window before the
 * folder. The helpers ahead of the fixture build expected records, deliver text by each route a
 * user or the program has, and read results back from widgets and pixels.
 */
#include "fakeservices.h"
#ifndef _WIN32
#include "nofilegrowth.h"
#endif
#include "recordbytes.h"
#include "scratchdir.h"

#include "frmtelefon.h"
#include "textbox.h"
#include "form1.h"
#include "form2.h"
#include "colours.h"
#include "defaultfont.h"
#include "graphicalbutton.h"
#include "nativefilesystem.h"
#include "programend.h"
#include "twips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

using namespace zrv;

namespace {

constexpr uint kNone = 0xFFFFFFFFu; // a colour the window leaves to the platform

// Adapts the shared record builder to Qt types. Arguments go in file order, and a field left out
// is passed as empty text. The result is one whole record of 175 bytes, the length the comparisons
// with fileContents().left(175) depend on.
QByteArray record(const QByteArray &ime, const QByteArray &adresa = {}, const QByteArray &telefon = {},
                  const QByteArray &komentar = {})
{
    return QByteArray::fromStdString(
        zrvtest::record(ime.toStdString(), adresa.toStdString(), telefon.toStdString(), komentar.toStdString()));
}

// Copies the services' log in the order the calls came, as a QStringList, so that QCOMPARE checks
// order and number of entries together: an extra beep fails as surely as a missing message.
QStringList logOf(const zrvtest::FakeServices &services)
{
    QStringList log;
    for (const std::string &entry : services.log())
        log << QString::fromStdString(entry);
    return log;
}

// Types text as the keyboard would, also characters no key of the test's
// keyboard map produces.
void typeText(QWidget *widget, const QString &text)
{
    // Works by UTF-16 unit, one press and release for each, so it suits characters that take a
    // single unit.
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            // keyClick turns an ASCII character into its key code as well as its text, which lets
            // the box see an ordinary keystroke.
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            // The character travels only as the event's text here, with no key code, so the box
            // must judge it by what it would insert and not by the key.
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Every way text reaches an entry box.
enum class Source { Keys, AltGrKeys, CtrlShiftKeys, CtrlV, ShiftInsert, Menu, Drop, InputMethod, Program };

// Groups the routes that bring one character per event. They have their own beep column in
// everyInputPassesTheGate_data, because a character typed beyond the limit is dropped silently
// while the same overflow from a paste or drop beeps.
bool typed(Source source)
{
    return source == Source::Keys || source == Source::AltGrKeys || source == Source::CtrlShiftKeys;
}

// Gives text to the box from source; for a drop, the action the box took
// (Qt::IgnoreAction for a drop it refused).
Qt::DropAction deliver(QWidget *box, Source source, const QString &text)
{
    // The text box takes mouse events, menus and drops in its viewport.
    auto *memo = qobject_cast<QPlainTextEdit *>(box);
    QWidget *area = memo ? memo->viewport() : box;
    // The keystroke, input-method and program routes act on the box itself, while the menu and the
    // drop go to area. Only the drop returns from inside the switch with a result of its own; the
    // other routes fall out to the common return below.
    switch (source) {
    case Source::Keys:
    case Source::AltGrKeys:
    case Source::CtrlShiftKeys: {
        // AltGr arrives as Ctrl and Alt together, the way Windows reports it. The box must
        // therefore not take every character that comes with Ctrl held for a shortcut.
        const Qt::KeyboardModifiers mods = source == Source::Keys ? Qt::NoModifier
                                           : source == Source::AltGrKeys ? Qt::ControlModifier | Qt::AltModifier
                                                                          : Qt::ControlModifier | Qt::ShiftModifier;
        for (QChar c : text) {
            // ASCII letters carry their real key code, which in Qt equals the upper-case
            // character: 'x' is sent as Key_X with the text "x". Digits, signs and characters
            // beyond ASCII go as Key_unknown, leaving just the text to act on.
            const Qt::Key key = c.isLetter() && c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Press, box, key, QString(c), mods);
            QTest::sendKeyEvent(QTest::Release, box, key, QString(c), mods);
        }
        break;
    }
    case Source::CtrlV:
        // The clipboard belongs to the application and outlives a row, so each route that pastes
        // sets it first and never relies on what an earlier row left there.
        QApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Source::ShiftInsert:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Source::Menu: {
        QApplication::clipboard()->setText(text);
        // The event needs the same point twice, in widget and in screen coordinates. The second is
        // where the menu opens.
        const QPoint at = area->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
        QApplication::sendEvent(area, &event);
        // Finding the menu here requires the box to show it without blocking: sendEvent has to
        // return while the pop-up is still open.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            qFatal("no context menu");
        QAction *paste = nullptr;
        // The ampersand that marks the mnemonic is removed before comparing, and only the start is
        // compared because Qt appends the shortcut to the text of such entries. text() returns a
        // copy, so the menu keeps its own wording.
        for (QAction *action : menu->actions())
            if (action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Paste")))
                paste = action;
        if (!paste)
            qFatal("no paste action in the context menu");
        // Clicks the entry where it is drawn instead of triggering the action, so a paste entry
        // that is disabled would insert nothing, as for a user.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        break;
    }
    case Source::Drop: {
        // The events hold a pointer to this object and do not own it. It may live on the stack
        // because sendEvent has finished with it by the time it returns.
        QMimeData mime;
        mime.setText(text);
        // Moved (Shift held) from elsewhere to past the end of the text.
        const QPoint at(area->width() - 3, area->height() - 3);
        // The source permits both copy and move, so the action that comes back is the box's own
        // choice and not the only one on offer.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        // Enter, move and drop are sent in the order a real drag brings them. The box gets the
        // chance to accept the drag and follow its position before the text is let go.
        QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(area, &enter);
        QDragMoveEvent move(at, offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(area, &move);
        QDropEvent drop(at, offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(area, &drop);
        // Acceptance is asked first, because dropAction holds a value even for a drop the box
        // turned down.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
    case Source::InputMethod: {
        // A commit with no preedit text stands for an input method that hands over its finished
        // text in one event, so the box gets the whole string at once, as with a paste.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box, &commit);
        break;
    }
    case Source::Program:
        // Sets old and new text together, so the box has to cut the complete string. With 29
        // characters present and "xy" added, setText is given 31. The two box types are unrelated
        // here, hence a cast for each.
        if (auto *textBox = qobject_cast<TextBox *>(box))
            textBox->setText(textBox->text() + text);
        else
            qobject_cast<MemoBox *>(box)->setText(qobject_cast<MemoBox *>(box)->text() + text);
        break;
    }
    return Qt::IgnoreAction;
}

// MemoBox is tried first since it has its own text(), which reports line breaks in their stored
// form. Anything else must be a QLineEdit, as the second cast is not checked.
QString boxText(QWidget *box)
{
    if (auto *memo = qobject_cast<MemoBox *>(box))
        return memo->text();
    return qobject_cast<QLineEdit *>(box)->text();
}

// The window of type T the user has opened.
template <typename T>
T *openWindow()
{
    // Hidden windows are passed over, because a dialog that was closed by hiding still counts as a
    // top-level widget. With several visible windows of the type, the first in Qt's list is
    // returned; with none, nullptr, which the callers check.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<T *>(top); window && window->isVisible())
            return window;
    return nullptr;
}

// The first row of the label's picture that has its text colour in it.
int firstInkedRow(QLabel *label)
{
    // grab() paints the label into a picture, so nothing that overlaps the window on screen gets
    // in. The row found is a row of that picture and equals a widget coordinate as long as one
    // pixel is drawn per unit.
    const QImage image = label->grab().toImage();
    const QColor back = label->palette().color(label->backgroundRole());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up and must pass 96, so the faint edge of
            // smoothed glyphs does not count as ink. On a black ground, a grey of 30, 30, 30 sums
            // to 90 and is skipped, while 40, 40, 40 sums to 120 and is taken.
            if (qAbs(c.red() - back.red()) + qAbs(c.green() - back.green()) + qAbs(c.blue() - back.blue()) > 96)
                return y;
        }
    }
    // Reached when no pixel differs enough, as with a label that draws nothing.
    return -1;
}

} // namespace

// The runner finds the private slots through Qt's meta-object: initTestCase runs once, init and
// cleanup run around each data row, and a slot such as geometry_data runs ahead of geometry to
// supply its rows. A new data-driven test therefore needs the exact _data name, and columns
// fetched under the names and types they were added with.
class tst_frmTelefon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void windowFrame();
    void focusStartsInAddressesAndTabsInDesignedOrder();
    void keysOnControls_data();
    void keysOnControls();
    void movesLeaveFocusInNameBox_data();
    void movesLeaveFocusInNameBox();
    void typingLimits_data();
    void typingLimits();
    void pasteInsertsWhatFits_data();
    void pasteInsertsWhatFits();
    void unstorableCharactersAreRefused_data();
    void unstorableCharactersAreRefused();
    void everyInputPassesTheGate_data();
    void everyInputPassesTheGate();
    void lineBreaksKeepTheirStoredForm_data();
    void lineBreaksKeepTheirStoredForm();
    void undoAndRedoStayInsideTheLimit();
    void digitFilter_data();
    void digitFilter();
    void hiddenFieldsKeepTheirText();
    void uneditedRecordsSurviveByteForByte();
    void closingThroughTheFrameSavesAndEnds();
    void failedSaveOnCloseKeepsTheWindow();
    void replacedFileIsToldOnceAndTheGamesKept();
    void closeBoxAfterNoCopyCouldBeMadeKeepsTheNotebookWhereChosen();
    void endOfSessionSavesWithoutAskingAndLetsTheWindowGo_data();
    void endOfSessionSavesWithoutAskingAndLetsTheWindowGo();
    void recordTextIsNotMarkup();
    void fontDialogChangesOnlyTheTwoEntryBoxes();
    void invalidFontSizeKeepsTheProgramRunning();
    void fontDialogBeepsThroughItsOwnWindowsServices();
    void aboutBoxIsOneWindowThatLeavesTheMainWindowUsable();
    void labelsDrawTheirTextFromTheTop_data();
    void labelsDrawTheirTextFromTheTop();
    void counterShowsItsWholeText_data();
    void counterShowsItsWholeText();
    void programFontHoldsWhateverTheDesktopSets();

private:
    // Call it once per test, before using control() or window. Pass {} for no notebook file,
    // QByteArray("") for an existing empty one, or the records themselves.
    void startWith(const QByteArray &contents);
    // Looks a widget up by object name at any depth below the main window, or below the window
    // given as second argument. That argument matters because names repeat between windows:
    // Command1 and Label1 occur in the main window as well as in the dialogs. An unknown name or a
    // wrong type stops at the assertion in builds that have assertions on.
    template <typename T = QWidget>
    T *control(const char *name, QWidget *in = nullptr) const
    {
        auto *w = (in ? in : window.get())->findChild<T *>(QLatin1String(name));
        Q_ASSERT(w);
        return w;
    }
    // Reads the notebook through a handle of its own while the window may still have it open, so
    // it shows what has really reached the file and not what the window holds.
    QByteArray fileContents() const;
    QString path() const { return dir->filePath(QStringLiteral("ZRV32.dll")); }

    std::unique_ptr<QTemporaryDir> dir;
    // One object serves all tests, so its log has to be emptied between them. init does that, and
    // startWith does it again once the window is up.
    zrvtest::FakeServices services;
    NativeFileSystem fs;
    // Declared after the services and the file system it is constructed with. Members are
    // destroyed in reverse order, so the window also goes first when the fixture itself is
    // destroyed.
    std::unique_ptr<frmTelefon> window;
};

void tst_frmTelefon::initTestCase()
{
    // A desktop that sets a large font for the application and for each kind
    // of control, before any window is made: the windows keep their own.
    QFont desktop(QStringLiteral("DejaVu Serif"));
    desktop.setPixelSize(20);
    desktop.setBold(true);
    desktop.setItalic(true);
    QApplication::setFont(desktop);
    // A font set for a widget class takes precedence over the application's general one, so both
    // are set. programFontHoldsWhateverTheDesktopSets later expects neither the family, the size,
    // the bold nor the italic to have come through.
    for (const char *kind : {"QLabel", "QPushButton", "QLineEdit", "QPlainTextEdit", "QWidget"})
        QApplication::setFont(desktop, kind);
}

void tst_frmTelefon::init()
{
    // Each data row gets its own folder, so a notebook or a ".saved" copy left by one row is not
    // there for the next.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    services.clearLog();
}

void tst_frmTelefon::cleanup()
{
    // The window goes first because it may still have the notebook open, and Windows does not
    // remove a folder that holds an open file.
    window.reset();
    dir.reset();
}

// Brings the fixture to the state in which most tests begin: notebook written, window loaded,
// shown and active, log empty.
void tst_frmTelefon::startWith(const QByteArray &contents)
{
    // Null and empty differ here. {} and QByteArray() are null and write nothing, while
    // QByteArray("") is empty but not null and creates a file of length 0.
    // counterShowsItsWholeText needs the null case to keep the file it has already made.
    if (!contents.isNull()) {
        // The QFile lives only in this block, so it is flushed and closed before the window opens
        // the same path.
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(contents), contents.size());
    }
    window = std::make_unique<frmTelefon>(services, fs, path().toStdString());
    QVERIFY(window->Form_Load());
    window->show();
    window->activateWindow();
    // Focus is settled only once the window is active. Without the wait, checks on
    // QApplication::focusWidget() would depend on how quickly the window system answers.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Drops whatever loading and showing logged, so that a test's expected log lists only what its
    // own actions cause.
    services.clearLog();
}

QByteArray tst_frmTelefon::fileContents() const
{
    // A file that cannot be opened yields the marker text, which matches neither an empty notebook
    // nor a record, so the two cases stay apart in a failed comparison.
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void tst_frmTelefon::geometry_data()
{
    // The rectangles are in twips and are converted in geometry(). At 15 twips to a pixel, the
    // status bar's width of 6255 gives 417 and its lower edge, 1770 + 255, gives 135, which is the
    // window size windowFrame expects. The caption is compared for buttons and labels only, so it
    // stays empty for the boxes.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<uint>("back");
    QTest::addColumn<uint>("fore");

    // Hidden boxes in the plain text box's colours: window background, window text.
    QTest::newRow("txtAdresa") << "txtAdresa" << QRect(240, 4800, 3375, 285) << false << "" << 0x80000005u << 0x80000008u;
    QTest::newRow("txtTelefon") << "txtTelefon" << QRect(600, 4800, 4095, 285) << false << "" << 0x80000005u << 0x80000008u;
    QTest::newRow("txtKomentar") << "txtKomentar" << QRect(1200, 480, 3375, 1215) << true << "" << 0x80000007u << 0x000000FFu;
    QTest::newRow("cmdNov") << "cmdNov" << QRect(4680, 120, 1335, 255) << true << "NEW" << 0x00404040u << kNone;
    QTest::newRow("cmdNareden") << "cmdNareden" << QRect(4680, 480, 1335, 255) << true << "NEXT" << 0x00404040u << kNone;
    QTest::newRow("cmdPrethoden") << "cmdPrethoden" << QRect(4680, 840, 1335, 255) << true << "BACK" << 0x00404040u << kNone;
    QTest::newRow("cmdIzlez") << "cmdIzlez" << QRect(4680, 1440, 1335, 255) << true << "EXIT" << 0x00404040u << kNone;
    QTest::newRow("txtIme") << "txtIme" << QRect(1200, 120, 3375, 285) << true << "" << 0x80000007u << 0x000000FFu;
    QTest::newRow("lblIme") << "lblIme" << QRect(120, 120, 975, 255) << true << "GameName" << 0x00000000u << 0x0000FF00u;
    QTest::newRow("lblAdresa") << "lblAdresa" << QRect(0, 4440, 855, 255) << false << "Description" << 0x80000012u << 0x0000FF00u;
    QTest::newRow("lblTelefon") << "lblTelefon" << QRect(960, 4560, 615, 255) << false << "Telfon:" << 0x80000012u << 0x0000FF00u;
    QTest::newRow("lblKomentar") << "lblKomentar" << QRect(120, 600, 855, 255) << true << "Addresses" << 0x80000012u << 0x0000FF00u;
    QTest::newRow("Command1") << "Command1" << QRect(120, 1440, 975, 255) << true << "About" << 0x00808080u << kNone;
    QTest::newRow("Label1") << "Label1" << QRect(120, 840, 975, 255) << true << "Game  1of 1" << 0x80000008u << 0x00FFFFFFu;
    QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 1770, 6255, 255) << true << "" << kNone << kNone;
    QTest::newRow("Command2") << "Command2" << QRect(120, 1080, 975, 255) << true << "Font" << 0x00808080u << kNone;
}

void tst_frmTelefon::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(bool, visible);
    QFETCH(QString, caption);
    QFETCH(uint, back);
    QFETCH(uint, fore);
    startWith({});
    auto *w = window->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    // isVisible() is true only when the parent window is shown too, so this check relies on
    // startWith having shown it.
    QCOMPARE(w->isVisible(), visible);
    if (auto *button = qobject_cast<QPushButton *>(w))
        QCOMPARE(button->text(), caption);
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), caption);
    // Entry boxes paint their ground and text with the Base and Text palette roles, other widgets
    // with the roles they name themselves. Asking for the wrong role would compare a colour that
    // is not on screen.
    const bool textBox = qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
    // A graphical button keeps its face colour apart from the palette, so it is asked for it
    // directly. Rows marked kNone skip the comparison altogether.
    if (back != kNone) {
        if (auto *button = qobject_cast<GraphicalButton *>(w))
            QCOMPARE(button->faceColour(), resolveColour(back));
        else
            QCOMPARE(w->palette().color(textBox ? QPalette::Base : w->backgroundRole()), resolveColour(back));
    }
    if (fore != kNone)
        QCOMPARE(w->palette().color(textBox ? QPalette::Text : w->foregroundRole()), resolveColour(fore));
}

void tst_frmTelefon::windowFrame()
{
    startWith({});
    QCOMPARE(window->windowTitle(), QStringLiteral("Zorvantic by Quennet27"));
    // geometry() leaves out the frame, so position and size are those of the client area and do
    // not change with the desktop's window decorations.
    QCOMPARE(window->geometry(), QRect(290, 265, 417, 135));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(window->minimumSize(), QSize(417, 135));
    QCOMPARE(window->maximumSize(), QSize(417, 135));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window->windowType(), Qt::Window); // not a tool window: it is in the task bar
    QVERIFY(window->windowIcon().availableSizes().contains(QSize(32, 32)));
    // The picture the menu entry installs, pixel for pixel.
    constexpr auto kFormat = QImage::Format_ARGB32_Premultiplied;
    // QImage counts pictures of different formats as different, so both sides are converted to one
    // format before they are compared.
    const QImage installed = QImage(QStringLiteral(ZRV_INSTALLED_ICON)).convertToFormat(kFormat);
    QVERIFY(!installed.isNull());
    QCOMPARE(window->windowIcon().pixmap(32, 32).toImage().convertToFormat(kFormat), installed);
    QCOMPARE(window->palette().color(QPalette::Window), QColor(Qt::black));
}

void tst_frmTelefon::focusStartsInAddressesAndTabsInDesignedOrder()
{
    startWith({});
    QCOMPARE(QApplication::focusWidget(), control("txtKomentar"));
    // Eight Tabs visit eight controls and come back to the starting box, which shows that the ring
    // closes. The hidden boxes must not turn up in it, and the text box has to pass Tab on instead
    // of inserting it.
    const char *order[] = {"cmdNov", "cmdNareden", "cmdPrethoden", "cmdIzlez", "txtIme", "Command1", "Command2", "txtKomentar"};
    for (const char *name : order) {
        // Each key goes to whichever widget has the focus at that moment, so one wrong stop shows
        // at once and not only at the end.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(name));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), control("Command2"));
    // Passing over the buttons must not press them: a stray press of NEXT, for one, would have
    // logged a beep and a message.
    QVERIFY(logOf(services).isEmpty());
}

void tst_frmTelefon::keysOnControls_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("komentar");

    // A new notebook has a single record, so NEXT finds nothing after it and answers with a beep
    // followed by the message. Three ways of pressing the button have to give this same pair.
    const QStringList end{"beep", "box:End of Database"};
    QTest::newRow("Enter on NEXT presses it") << "cmdNareden" << int(Qt::Key_Return) << end << "";
    QTest::newRow("keypad Enter on NEXT") << "cmdNareden" << int(Qt::Key_Enter) << end << "";
    QTest::newRow("Space on NEXT") << "cmdNareden" << int(Qt::Key_Space) << end << "";
    QTest::newRow("Escape on NEXT") << "cmdNareden" << int(Qt::Key_Escape) << QStringList() << "";
    QTest::newRow("Enter in name box") << "txtIme" << int(Qt::Key_Return) << QStringList() << "";
    QTest::newRow("Escape in name box") << "txtIme" << int(Qt::Key_Escape) << QStringList() << "";
    // A line break made in the box is held as CR LF, two characters, even though the user pressed
    // one key.
    QTest::newRow("Enter in addresses starts a line") << "txtKomentar" << int(Qt::Key_Return) << QStringList() << "\r\n";
    QTest::newRow("Escape in addresses") << "txtKomentar" << int(Qt::Key_Escape) << QStringList() << "";
}

void tst_frmTelefon::keysOnControls()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QStringList, log);
    QFETCH(QString, komentar);
    startWith({});
    QWidget *target = window->findChild<QWidget *>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(logOf(services), log);
    QCOMPARE(control<MemoBox>("txtKomentar")->text(), komentar);
    // Nothing is written yet, not even for the row that typed a line break or for a refused NEXT.
    // Comparing with an empty array also shows that loading created the file, as a missing one
    // would read "<missing>".
    QCOMPARE(fileContents(), QByteArray());
}

void tst_frmTelefon::movesLeaveFocusInNameBox_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("counter");

    // Counter texts are compared literally, including the two blanks after "Game" and the missing
    // one before "of".
    QTest::newRow("NEXT at the end") << "cmdNareden" << QStringList{"beep", "box:End of Database"} << "Game  1of 1";
    QTest::newRow("BACK at the start") << "cmdPrethoden" << QStringList{"beep", "box:Start of Database"} << "Game  1of 1";
    QTest::newRow("NEW") << "cmdNov" << QStringList() << "Game  2of 2";
}

void tst_frmTelefon::movesLeaveFocusInNameBox()
{
    QFETCH(QString, button);
    QFETCH(QStringList, log);
    QFETCH(QString, counter);
    startWith({});
    // Checks the starting point first. Without it, the last comparison could pass merely because
    // the focus had been in the name box all along.
    QCOMPARE(QApplication::focusWidget(), control("txtKomentar"));
    QTest::mouseClick(window->findChild<QWidget *>(button), Qt::LeftButton);
    QCOMPARE(logOf(services), log);
    QCOMPARE(control<QLabel>("Label1")->text(), counter);
    // The focus moves to the name box even when the move was refused, so the user can go on typing
    // there after the message.
    QCOMPARE(QApplication::focusWidget(), control("txtIme"));
}

void tst_frmTelefon::typingLimits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("enters"); // line breaks typed after the text
    QTest::addColumn<QString>("stored");

    const QString a30(30, 'a');
    const QString b98(98, 'b');
    QTest::newRow("name takes 30") << "txtIme" << a30 + "xyz" << 0 << a30;
    QTest::newRow("addresses take 100") << "txtKomentar" << QString(105, 'c') << 0 << QString(100, 'c');
    // 98 characters and one break of two fill the 100 exactly.
    QTest::newRow("line break fits in the last two") << "txtKomentar" << b98 << 1 << b98 + "\r\n";
    // 99 characters leave one place free, and a break needs two. It is refused whole instead of
    // leaving a lone CR behind.
    QTest::newRow("line break needs two") << "txtKomentar" << b98 + "b" << 1 << b98 + "b";
    // 51 breaks are typed, but 50 of them already make 100 characters, so the last one is refused.
    QTest::newRow("line breaks count two each") << "txtKomentar" << QString() << 51 << QString("\r\n").repeated(50);
}

void tst_frmTelefon::typingLimits()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, enters);
    QFETCH(QString, stored);
    startWith({});
    QWidget *target = window->findChild<QWidget *>(box);
    target->setFocus();
    QTest::keyClicks(target, typed);
    for (int i = 0; i < enters; ++i)
        QTest::keyClick(target, Qt::Key_Return);
    // NEW stores the current record before starting another, which puts the typed text into the
    // file for the comparison.
    QTest::mouseClick(control("cmdNov"), Qt::LeftButton);
    // Only the first 175 bytes are compared, so the result does not depend on what NEW does beyond
    // the first record.
    QCOMPARE(fileContents().left(175), record(box == "txtIme" ? stored.toLatin1() : QByteArray(), {}, {},
                                             box == "txtKomentar" ? stored.toLatin1() : QByteArray()));
    // Typing beyond the limit is dropped in silence. A beep belongs to text lost from a paste or
    // to a character that cannot be stored.
    QCOMPARE(services.count("beep"), 0);
}

void tst_frmTelefon::pasteInsertsWhatFits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("after");

    // 25 characters leave room for 5, so of the nine digits on the clipboard "12345" goes in.
    QTest::newRow("name") << "txtIme" << QString(25, 'n') << "123456789" << QString(25, 'n') + "12345";
    // 95 characters, then "ab" to make 97, a break as CR LF to make 99, and "c" to make 100. The
    // rest, from "d" on, is left out.
    QTest::newRow("addresses with line breaks") << "txtKomentar" << QString(95, 'k') << "ab\ncd\nef"
                                                << QString(95, 'k') + "ab\r\nc";
    // A CR LF pair on the clipboard must stay one break. Taking the two characters separately
    // would give an empty line in between.
    QTest::newRow("CR LF from the clipboard") << "txtKomentar" << QString() << "x\r\ny" << "x\r\ny";
    // With one place free the break does not fit, and the paste ends there. The "z" behind it
    // would fit by itself but must not close up to the text before the break.
    QTest::newRow("break that does not fit") << "txtKomentar" << QString(99, 'k') << "\nz" << QString(99, 'k');
}

void tst_frmTelefon::pasteInsertsWhatFits()
{
    QFETCH(QString, box);
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QString, after);
    startWith({});
    QWidget *target = window->findChild<QWidget *>(box);
    target->setFocus();
    QTest::keyClicks(target, before);
    QApplication::clipboard()->setText(clipboard);
    // Sends the platform's own key combination for Paste, whatever that is, in contrast to the
    // fixed Ctrl+V used in deliver.
    QTest::keySequence(target, QKeySequence::Paste);
    const QString text = box == "txtIme" ? control<QLineEdit>("txtIme")->text() : control<MemoBox>("txtKomentar")->text();
    QCOMPARE(text, after);
}

void tst_frmTelefon::unstorableCharactersAreRefused_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("after");

    // Each row has exactly one character that cannot be stored, which is why a single beep is
    // expected throughout. Unlike an overflow, such a character is skipped and the text after it
    // still goes in.
    QTest::newRow("typed into name") << "txtIme" << false << QString::fromUtf8("a\u0416b") << "ab";
    QTest::newRow("pasted into name") << "txtIme" << true << QString::fromUtf8("\u20ACx\u4E2Dy") << QString::fromUtf8("\u20ACxy");
    QTest::newRow("typed into addresses") << "txtKomentar" << false << QString::fromUtf8("\u00E9\u0416") << QString::fromUtf8("\u00E9");
    QTest::newRow("pasted into addresses") << "txtKomentar" << true << QString::fromUtf8("1\u2603\n2") << "1\r\n2";
}

void tst_frmTelefon::unstorableCharactersAreRefused()
{
    QFETCH(QString, box);
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(QString, after);
    startWith({});
    QWidget *target = window->findChild<QWidget *>(box);
    target->setFocus();
    if (paste) {
        QApplication::clipboard()->setText(input);
        QTest::keySequence(target, QKeySequence::Paste);
    } else {
        // keyClicks takes only characters that its keyboard map knows, so the typed rows go
        // through typeText.
        typeText(target, input);
    }
    const QString text = box == "txtIme" ? control<QLineEdit>("txtIme")->text() : control<MemoBox>("txtKomentar")->text();
    QCOMPARE(text, after);
    QCOMPARE(services.count("beep"), 1);

    // What stayed is stored as typed.
    QTest::mouseClick(control("cmdNov"), Qt::LeftButton);
    const QByteArray stored = fileContents().left(175);
    // A question mark is the usual substitute when a character has no place in the target
    // encoding. No input contains one, so finding it would mean that a refused character had
    // reached the file in disguise.
    QCOMPARE(stored.contains('?'), false);
}

// Crosses 2 boxes, 9 routes and 4 cases into 72 rows, so that a rule kept for one route but
// forgotten for another shows up by name.
void tst_frmTelefon::everyInputPassesTheGate_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("beeps");

    const QString zhe = QString::fromUtf8("\u0416"); // not in the code page
    const struct {
        const char *name;
        // Number of characters still free when the input arrives. The box is filled with the limit
        // minus this number: for the name box and "one over", 30 - 1 = 29 letters.
        int room;
        QString input;
        QString kept;
        // Applies to the three keystroke routes. It differs from the next column only for "one
        // over", where the surplus "y" is dropped without a sound when typed but announced when it
        // is part of a larger insertion.
        bool beepsWhenTyped;
        bool beepsOtherwise;
    } cases[] = {
        {"at the limit", 1, "x", "x", false, false},
        {"one over", 1, "xy", "x", false, true},
        {"unstorable", 1, zhe, "", true, true},
        {"mixed, half fits", 3, "a" + zhe + "bcd", "abc", true, true},
    };
    const struct {
        const char *name;
        Source source;
    } sources[] = {
        {"keys", Source::Keys}, {"AltGr keys", Source::AltGrKeys}, {"Ctrl+Shift keys", Source::CtrlShiftKeys},
        {"Ctrl+V", Source::CtrlV}, {"Shift+Insert", Source::ShiftInsert}, {"context menu", Source::Menu},
        {"drop", Source::Drop}, {"input method", Source::InputMethod}, {"set by the program", Source::Program},
    };
    // Ctrl+Shift types format characters: the soft hyphen is in the code
    // page, the zero-width joiner is not.
    auto asFormat = [](QString text) {
        // Replaces the storable letters by soft hyphens and the unstorable one by the joiner,
        // leaving length and order alone. The mixed case becomes five format characters, of which
        // three soft hyphens are kept. The text is taken by value, so the table remains as it was
        // for the other routes.
        for (QChar &c : text)
            c = c == QChar(0x0416) ? QChar(0x200D) : QChar(0x00AD);
        return text;
    };
    for (const char *box : {"txtIme", "txtKomentar"}) {
        const int limit = QByteArray(box) == "txtIme" ? 30 : 100;
        for (const auto &from : sources) {
            for (const auto &c : cases) {
                const bool format = from.source == Source::CtrlShiftKeys;
                // The filler is plain ASCII, so it always goes in and its length alone decides how
                // much room is left.
                const QString before(limit - c.room, 'n');
                const bool beeps = typed(from.source) ? c.beepsWhenTyped : c.beepsOtherwise;
                // The name spells out box, route and case, for instance "txtIme, Ctrl+V, one
                // over", which is what a failed run prints. The route is stored as an int so the
                // column needs no registered enum type.
                QTest::addRow("%s, %s, %s", box, from.name, c.name)
                    << box << int(from.source) << before << (format ? asFormat(c.input) : c.input)
                    << before + (format ? asFormat(c.kept) : c.kept) << int(beeps);
            }
        }
    }
}

void tst_frmTelefon::everyInputPassesTheGate()
{
    QFETCH(QString, box);
    QFETCH(int, source);
    QFETCH(QString, before);
    QFETCH(QString, input);
    QFETCH(QString, after);
    QFETCH(int, beeps);
    startWith({});
    QWidget *target = control(box.toLatin1().constData());
    target->setFocus();
    QTest::keyClicks(target, before);
    // With one place free, dropping "x" must come back as a move, "xy" as a copy because "y" stays
    // with the source, and the unstorable letter as a refusal. Other routes return
    // Qt::IgnoreAction, which is not looked at.
    const Qt::DropAction dropped = deliver(target, Source(source), input);
    QCOMPARE(boxText(target), after);
    // One insertion beeps at most once, however many of its characters were refused: the mixed
    // case loses one as unstorable and one for lack of room.
    QCOMPARE(services.count("beep"), beeps);
    // A drop moves what goes in whole, copies what goes in only in part and
    // is refused when nothing goes in, so that its source loses nothing.
    if (Source(source) == Source::Drop)
        QCOMPARE(dropped, after == before ? Qt::IgnoreAction : after == before + input ? Qt::MoveAction : Qt::CopyAction);

    QTest::mouseClick(control("cmdNov"), Qt::LeftButton);
    // The kept text consists of ASCII and soft hyphens, which Latin-1 holds unchanged, so this
    // conversion adds no substitute characters of its own.
    const QByteArray stored = after.toLatin1();
    QCOMPARE(fileContents().left(175), box == "txtIme" ? record(stored) : record({}, {}, {}, stored));
}

void tst_frmTelefon::lineBreaksKeepTheirStoredForm_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("at"); // where the caret goes; -1 for the end
    // These keys are pressed before the text of the next column is typed.
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("saved");

    const QKeySequence none;
    QTest::newRow("lone CR") << QByteArray("a\rb") << -1 << none << "x" << QByteArray("a\rbx");
    QTest::newRow("lone LF") << QByteArray("a\nb") << -1 << none << "x" << QByteArray("a\nbx");
    // LF followed by CR counts as two breaks, unlike CR LF, and both must survive an edit that
    // happens elsewhere in the text.
    QTest::newRow("every kind") << QByteArray("a\rb\nc\r\nd\n\re") << 0 << none << "x" << QByteArray("xa\rb\nc\r\nd\n\re");
    // Caret positions count each break as one whatever its stored form. In "a\nbc", position 3
    // therefore lies between "b" and "c". The new break is CR LF while the old LF keeps its form.
    QTest::newRow("Enter after a lone LF") << QByteArray("a\nbc") << 3 << QKeySequence(Qt::Key_Return) << ""
                                           << QByteArray("a\nb\r\nc");
    QTest::newRow("Shift+Enter is a line break") << QByteArray("a\nbc") << 3 << QKeySequence(Qt::SHIFT | Qt::Key_Return)
                                                 << "" << QByteArray("a\nb\r\nc");
    // From position 2, just behind the LF, Backspace removes that break only. The CR further on
    // must not take over the form of the one that is gone.
    QTest::newRow("joined by Backspace") << QByteArray("a\nb\rc") << 2 << QKeySequence(Qt::Key_Backspace) << ""
                                         << QByteArray("ab\rc");
    // Undo has to bring back the break as an LF, not as a fresh CR LF, so its stored form must
    // travel with the undo history.
    QTest::newRow("Backspace undone") << QByteArray("a\nb\rc") << 2
                                      << QKeySequence(QKeyCombination(Qt::Key_Backspace), Qt::CTRL | Qt::Key_Z) << ""
                                      << QByteArray("a\nb\rc");
    // Position 4 is just behind the CR, so Backspace joins "b" and "c". After undo and redo the CR
    // is gone again and the LF before it still has its form.
    QTest::newRow("Backspace undone and redone") << QByteArray("a\nb\rc") << 4
                                                 << QKeySequence(QKeyCombination(Qt::Key_Backspace), Qt::CTRL | Qt::Key_Z,
                                                                 Qt::CTRL | Qt::SHIFT | Qt::Key_Z)
                                                 << "" << QByteArray("a\nbc");
    // A lone break is one byte: 99 bytes leave room for one more character.
    const QByteArray b97(97, 'b');
    QTest::newRow("lone LF counts one") << "a\n" + b97 << -1 << none << "cd" << "a\n" + b97 + "c";
    QTest::newRow("lone CR counts one") << "a\r" + b97 << -1 << none << "cd" << "a\r" + b97 + "c";
    // CR LF and 96 letters make 98 bytes, the "a" makes 99, so "c" fits and "d" does not. With a
    // lone break, 97 letters reach the same 99.
    QTest::newRow("CR LF counts two") << "a\r\n" + b97.left(96) << -1 << none << "cd" << "a\r\n" + b97.left(96) + "c";
}

void tst_frmTelefon::lineBreaksKeepTheirStoredForm()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, at);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);
    // The second record gives NEXT somewhere to go, so that leaving the first one saves it.
    startWith(record("game", {}, {}, stored) + record("two"));
    auto *addresses = control<MemoBox>("txtKomentar");
    QCOMPARE(addresses->text().toLatin1(), stored);
    // The stored length counts bytes as they lie in the file, one for a lone CR or LF and two for
    // CR LF. This is the length the limit of 100 applies to.
    QCOMPARE(addresses->storedLength(), int(stored.size()));
    addresses->setFocus();
    // textCursor() hands out a copy. Moving it has no effect on the box until it is set back
    // below.
    QTextCursor caret = addresses->textCursor();
    if (at < 0)
        caret.movePosition(QTextCursor::End);
    else
        caret.setPosition(at);
    addresses->setTextCursor(caret);
    if (!keys.isEmpty())
        QTest::keySequence(addresses, keys);
    QTest::keyClicks(addresses, typed);
    QCOMPARE(addresses->text().toLatin1(), saved);
    QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    // Compares the saved bytes as well as the box, since the break forms could still be lost on
    // the way from the widget to the file.
    QCOMPARE(fileContents().left(175), record("game", {}, {}, saved));
    QCOMPARE(services.count("beep"), 0);
}

void tst_frmTelefon::undoAndRedoStayInsideTheLimit()
{
    startWith({});
    auto *addresses = control<MemoBox>("txtKomentar");
    const QString full(100, 'k');
    QApplication::clipboard()->setText(full);
    QTest::keyClick(addresses, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(addresses, Qt::Key_A, Qt::ControlModifier);
    // Replaces the selected 100 characters by one, a single step that the next undo takes back
    // whole.
    QTest::keyClicks(addresses, "x");
    QTest::keyClick(addresses, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(addresses->text(), full);
    // Undone, the full box takes no more, by key or by paste.
    QTest::keyClicks(addresses, "y");
    // Here the clipboard still holds the 100 characters. Of these two refused inputs the typed "y"
    // is silent and the paste beeps, which accounts for the one beep expected at the end.
    QTest::keyClick(addresses, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(addresses->text(), full);
    // Redo still works after the refused inputs, so they must not have been recorded as edits: a
    // new edit would have discarded the "x" waiting to be redone.
    QTest::keyClick(addresses, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(addresses->text(), QStringLiteral("x"));
    // Two undos are needed for an empty box: the first turns "x" back into the full text, the
    // second takes back the paste.
    QTest::keyClick(addresses, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(addresses, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(addresses->text(), QString());
    // Ctrl+Shift+Z has to redo just as Ctrl+Y does.
    QTest::keyClick(addresses, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(addresses->text(), full);
    QTest::mouseClick(control("cmdNov"), Qt::LeftButton);
    QCOMPARE(fileContents().left(175), record({}, {}, {}, full.toLatin1()));
    QCOMPARE(services.count("beep"), 1);
}

void tst_frmTelefon::digitFilter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("beeps");

    QTest::newRow("digit") << "12" << int(Qt::Key_7) << 0 << "127" << 0;
    // The characters on either side of the digits in the code page, and the digits at its edges.
    QTest::newRow("/, before 0") << "12" << int(Qt::Key_Slash) << 0 << "12" << 1;
    QTest::newRow("0, into an empty box") << "" << int(Qt::Key_0) << 0 << "0" << 0;
    QTest::newRow("9") << "12" << int(Qt::Key_9) << 0 << "129" << 0;
    QTest::newRow(":, after 9") << "12" << int(Qt::Key_Colon) << 0 << "12" << 1;
    QTest::newRow("letter") << "12" << int(Qt::Key_A) << 0 << "12" << 1;
    QTest::newRow("blank") << "12" << int(Qt::Key_Space) << 0 << "12" << 1;
    QTest::newRow("minus") << "12" << int(Qt::Key_Minus) << 0 << "12" << 1;
    // Backspace produces a control character and not a digit, yet it has to pass so that the user
    // can correct the number.
    QTest::newRow("Backspace") << "12" << int(Qt::Key_Backspace) << 0 << "1" << 0;
    // Enter is refused with a beep in this box, while in the name box keysOnControls expects it to
    // do nothing and stay silent.
    QTest::newRow("Enter") << "12" << int(Qt::Key_Return) << 0 << "12" << 1;
    // The clipboard holds "999", digits only, and the paste is refused all the same: the filter
    // looks at the keystroke, not at what it would insert.
    QTest::newRow("Ctrl+V") << "12" << int(Qt::Key_V) << int(Qt::ControlModifier) << "12" << 1;
    QTest::newRow("Tab moves on") << "12" << int(Qt::Key_Tab) << 0 << "12" << 0;
}

void tst_frmTelefon::digitFilter()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    QFETCH(int, beeps);
    startWith({});
    // This box is hidden and cannot take the focus. QTest sends the key straight to the widget, so
    // the filter can be exercised even so.
    auto *box = control<QLineEdit>("txtTelefon");
    // Puts the starting text in without a keystroke, so it does not pass the filter that is being
    // checked.
    box->setText(before);
    QApplication::clipboard()->setText(QStringLiteral("999"));
    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(box->text(), after);
    QCOMPARE(services.count("beep"), beeps);
}

void tst_frmTelefon::hiddenFieldsKeepTheirText()
{
    // The second and third fields start with blanks. Loading drops these but keeps the tab inside
    // the text, and saving the edited record writes the trimmed form, as the last comparison
    // expects.
    startWith(record("Doom", "  shooter\tgame", "  12345", "old") + record("two"));
    QCOMPARE(control<QLineEdit>("txtAdresa")->text(), QStringLiteral("shooter\tgame"));
    auto *name = control<QLineEdit>("txtIme");
    name->setFocus();
    // With the old name selected, typing replaces it instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, "Doom II");
    auto *addresses = control("txtKomentar");
    addresses->setFocus();
    QTest::keyClick(addresses, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(addresses, "+0x10");
    QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    QCOMPARE(fileContents().left(175), record("Doom II", "shooter\tgame", "12345", "old+0x10"));
}

void tst_frmTelefon::uneditedRecordsSurviveByteForByte()
{
    // Every byte value but the blank, in fields that begin and end with no blank.
    QByteArray bytes;
    // Blanks are left out because leading ones are trimmed on loading, as
    // hiddenFieldsKeepTheirText shows, and would blur a comparison byte by byte.
    for (int i = 0; i < 256; ++i)
        if (i != ' ')
            bytes.append(char(i));
    QByteArray contents;
    for (int r = 0; r < 2; ++r) {
        // The 255 bytes are split over two records. The first takes 175 of them, the second the
        // remaining 80, filled up with 95 letters to a full record.
        const QByteArray part = bytes.mid(r * 175, 175).leftJustified(175, 'x');
        contents += part;
    }
    startWith(contents);
    // NEXT and then BACK load and leave both records without an edit. A save that re-encoded the
    // text would change some of these bytes.
    QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    QTest::mouseClick(control("cmdPrethoden"), Qt::LeftButton);
    QCOMPARE(logOf(services), QStringList());
    // Hex keeps zero and control bytes readable when the comparison fails.
    QCOMPARE(fileContents().toHex(), contents.toHex());
}

void tst_frmTelefon::closingThroughTheFrameSavesAndEnds()
{
    startWith({});
    QTest::keyClicks(control("txtKomentar"), "0x0040A1C8");
    // The window refuses the close event and ends the program through the services instead, which
    // is why close() returns false although everything was saved.
    QVERIFY(!window->close());
    QCOMPARE(logOf(services), QStringList{"end"});
    // The whole file is compared here, not just its first 175 bytes: closing must write one record
    // and nothing more.
    QCOMPARE(fileContents(), record({}, {}, {}, "0x0040A1C8"));
    QVERIFY(!window->cursor().isOpen());
}

void tst_frmTelefon::failedSaveOnCloseKeepsTheWindow()
{
#ifdef _WIN32
    QSKIP("the save is made to fail by a limit on file sizes, which Windows does not have");
#else
    startWith(QByteArray(""));
    auto *addresses = control<MemoBox>("txtKomentar");
    QTest::keyClick(addresses, Qt::Key_Backspace);
    const QString typed = addresses->text();
    // The system refuses to let the empty file grow while the limit holds.
    bool closed = true;
    {
        // The limit holds for this block alone and is lifted when the object is destroyed.
        // Checking active() keeps the test from passing where the limit could not be set.
        zrvtest::NoFileGrowth noGrowth;
        QVERIFY(noGrowth.active());
        closed = window->close();
    }
    QVERIFY(!closed);
    QCOMPARE(logOf(services).size(), 2);
    QCOMPARE(logOf(services).at(0), QStringLiteral("beep"));
    // The message has to carry the system's own reason for the refusal, so it is compared with the
    // text of the error that a file-size limit raises.
    QVERIFY(logOf(services).at(1).contains(QString::fromLocal8Bit(strerror(EFBIG))));
    QVERIFY(window->isVisible());
    // The notebook must stay open and the text unchanged, so that the user can try again once the
    // cause is gone.
    QVERIFY(window->cursor().isOpen());
    QCOMPARE(addresses->text(), typed);
#endif
}

// A sync tool renames a new copy over the notebook while the window is open:
// the user is told once where the games now are, and the new file is kept.
void tst_frmTelefon::replacedFileIsToldOnceAndTheGamesKept()
{
    startWith(record("Doom") + record("Quake"));
    const QByteArray other = record("from the other machine");
    {
        // Closed at the end of the block, so the finished file is complete before it takes the
        // notebook's name.
        QFile f(dir->filePath(QStringLiteral("other.dll")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(other), other.size());
    }
    // QFile::rename will not rename over a file; a sync tool does. Windows
    // may refuse to rename over an open file: the open one is moved away first.
    std::error_code failed;
#ifdef _WIN32
    std::filesystem::rename(zrvtest::pathOf(path().toStdString()),
                            zrvtest::pathOf(dir->filePath(QStringLiteral("moved away.dll")).toStdString()), failed);
    QVERIFY2(!failed, failed.message().c_str());
#endif
    // On POSIX systems this replaces the name in one step. The window's open handle still refers
    // to the old file, which now has no name, so its games would vanish with the handle.
    std::filesystem::rename(zrvtest::pathOf(dir->filePath(QStringLiteral("other.dll")).toStdString()),
                            zrvtest::pathOf(path().toStdString()), failed);
    QVERIFY2(!failed, failed.message().c_str());

    auto *name = control<QLineEdit>("txtIme");
    name->selectAll();
    QTest::keyClicks(name, "Doom II");
    QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    // Written with the platform's separators, because the path is searched for inside a message
    // meant for the user.
    const QString saved = QDir::toNativeSeparators(path() + QStringLiteral(".saved"));
    QStringList log = logOf(services);
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0), QStringLiteral("beep"));
    QVERIFY2(log.at(1).startsWith(QStringLiteral("box:")) && log.at(1).contains(saved), qPrintable(log.at(1)));
    QVERIFY(log.at(1).contains(QStringLiteral("replaced by another file")));
    // The move itself went through. The message reports where the games are but does not hold up
    // NEXT.
    QCOMPARE(window->cursor().currentRecord(), 2);

    services.clearLog();
    // Two more steps that save or close must add no second message; "end" is the only entry left.
    QTest::mouseClick(control("cmdPrethoden"), Qt::LeftButton);
    QTest::mouseClick(control("cmdIzlez"), Qt::LeftButton);
    QCOMPARE(logOf(services), QStringList{"end"});
    QCOMPARE(fileContents(), other);
    QFile copy(saved);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The copy holds the edited first record and the second one as it was, so the whole notebook
    // was carried over and not just the record being saved.
    QCOMPARE(copy.readAll(), record("Doom II") + record("Quake"));
}

// The notebook's folder removed while the window is open: no copy can be made
// beside the name, and the close box asks where to keep the games instead.
void tst_frmTelefon::closeBoxAfterNoCopyCouldBeMadeKeepsTheNotebookWhereChosen()
{
#ifdef _WIN32
    QSKIP("Windows keeps a folder that holds an open file");
#else
    // Uses a folder of its own inside the scratch folder, so that it can be removed while the
    // scratch folder remains for the copy made later.
    const QString folder = dir->filePath(QStringLiteral("notebook"));
    QVERIFY(QDir().mkpath(folder));
    const QString name = folder + QStringLiteral("/ZRV32.dll");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(record("Doom")), 175);
    }
    // Set up by hand because startWith always uses path(), which lies directly in the scratch
    // folder.
    window = std::make_unique<frmTelefon>(services, fs, name.toStdString());
    QVERIFY(window->Form_Load());
    window->show();
    // POSIX systems let an open file be unlinked together with its folder. The window can go on
    // using its handle, but there is no longer a place beside the name for a copy.
    QVERIFY(QDir(folder).removeRecursively());

    auto *gameName = control<QLineEdit>("txtIme");
    gameName->selectAll();
    QTest::keyClicks(gameName, "Doom II");
    services.clearLog();
    QTest::mouseClick(control("cmdIzlez"), Qt::LeftButton);
    QStringList log = logOf(services);
    // The size is tested first, so the entries after it are read only if they exist. The order
    // matters: the message that explains the choice has to come before the question, which
    // suggests the notebook's name with ".saved" added.
    QVERIFY2(log.size() == 3 && log.at(1).contains(QStringLiteral("press EXIT and choose where"))
                 && log.at(2) == QStringLiteral("ask:ZRV32.dll.saved"),
             qPrintable(log.join(u'|')));
    // No place was chosen at this first attempt, so the notebook stays open, being the only thing
    // that still holds the games.
    QVERIFY(window->cursor().isOpen());

    const QString kept = dir->filePath(QStringLiteral("kept.dll"));
    // The place the fake services answer with when they are asked where to keep the games.
    services.keepAt = kept.toStdString();
    services.clearLog();
    window->close(); // the close box: EXIT again, as the message said
    QVERIFY(!window->cursor().isOpen());
    QCOMPARE(logOf(services).last(), QStringLiteral("end"));
    QFile copy(kept);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The kept file must contain the edit made after the folder was gone, not the record as it was
    // first read.
    QCOMPARE(copy.readAll(), record("Doom II"));
#endif
}

void tst_frmTelefon::endOfSessionSavesWithoutAskingAndLetsTheWindowGo_data()
{
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("saved") << false;
    QTest::newRow("save refused by the system") << true;
}

// The session's end reaches the program as the application's Quit, which
// closes every window and is called off by one that refuses: the record is
// saved with no message box (nobody is there to answer it) and the window goes.
void tst_frmTelefon::endOfSessionSavesWithoutAskingAndLetsTheWindowGo()
{
    QFETCH(bool, saveFails);
    startWith(QByteArray(""));
    // Hands the window's save without questions to the object that handles the end of the program.
    // Its status is read at the end to tell a failed save from a good one.
    ProgramEnd programEnd([this](bool close) { return window->saveWithoutAsking(close); });
    QTest::keyClicks(control("txtIme"), "Doom");
    {
#ifdef _WIN32
        if (saveFails)
            QSKIP("the save is made to fail by a limit on file sizes, which Windows does not have");
#else
        // Optional, so that the limit exists only in the failing row. It ends with the block,
        // before the file is read back.
        std::optional<zrvtest::NoFileGrowth> noGrowth;
        if (saveFails)
            QVERIFY(noGrowth.emplace().active());
#endif
        QEvent quit(QEvent::Quit);
        // Delivered directly, so the save has been tried by the time the call returns and no event
        // loop is needed.
        QCoreApplication::sendEvent(qApp, &quit);
    }
    // Here close() succeeds, whereas closingThroughTheFrameSavesAndEnds expects it to be refused.
    // A refusal now would hold up the end of the session.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(!window->cursor().isOpen());
    // The log stays empty even when the save fails. The exit status checked below is then the only
    // sign of the failure.
    QCOMPARE(logOf(services), QStringList{});
    QCOMPARE(fileContents(), saveFails ? QByteArray("") : record("Doom"));
    QCOMPARE(programEnd.status(), saveFails ? kSaveFailedStatus : 0);
}

void tst_frmTelefon::recordTextIsNotMarkup()
{
    startWith(record("<b>bold</b>"));
    auto *name = control<QLineEdit>("txtIme");
    QCOMPARE(name->text(), QStringLiteral("<b>bold</b>"));
    // By default a QLabel guesses whether its text is rich text, so a name with tags in it could
    // be rendered as markup. Plain text has to be set on each label.
    for (QLabel *label : window->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void tst_frmTelefon::fontDialogChangesOnlyTheTwoEntryBoxes()
{
    startWith({});
    QMap<QString, QFont> before;
    // Only direct children are taken: the text box's viewport and other inner widgets are not
    // controls of the window and could share an empty name in the map.
    for (QWidget *w : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        before.insert(w->objectName(), w->font());
    // Equals the number of rows in geometry_data. A smaller number would mean two controls share a
    // name and one has overwritten the other in the map.
    QCOMPARE(before.size(), 16);

    QTest::mouseClick(control("Command2"), Qt::LeftButton);
    Form2 *font = window->fontDialog();
    QVERIFY(font);
    QVERIFY(font->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(font));
    // The size goes in as typed text and takes effect with the click on Command1. Command1 also
    // exists in the main window, hence the dialog as second argument to control().
    QTest::keyClicks(font->findChild<QLineEdit *>("Text1"), "12");
    QTest::mouseClick(control("Command1", font), Qt::LeftButton);
    QTest::mouseClick(control("Command3", font), Qt::LeftButton);
    QTest::mouseClick(control("Command4", font), Qt::LeftButton);

    // Goes through the recorded fonts, so controls that must not change are checked as closely as
    // the two that must.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QFont now = window->findChild<QWidget *>(it.key())->font();
        if (it.key() == "txtKomentar" || it.key() == "txtIme") {
            QCOMPARE(now.pointSizeF(), 12.0);
            QVERIFY(now.bold());
            QVERIFY(now.italic());
            QVERIFY(!now.underline());
        } else {
            QCOMPARE(now, it.value());
        }
    }

    // The main window keeps taking input while the dialog is up.
    QTest::mouseClick(control("Command6", font), Qt::LeftButton);
    QVERIFY(!font->isVisible());
    QTest::mouseClick(control("cmdNov"), Qt::LeftButton);
    QCOMPARE(control<QLabel>("Label1")->text(), QStringLiteral("Game  2of 2"));
}

void tst_frmTelefon::invalidFontSizeKeepsTheProgramRunning()
{
    startWith({});
    // Taken before the dialog opens. Both entry boxes are compared with this one font, so they
    // have to start out alike.
    const QFont original = control("txtIme")->font();
    QTest::mouseClick(control("Command2"), Qt::LeftButton);
    Form2 *font = window->fontDialog();
    QVERIFY(font);
    auto *size = font->findChild<QLineEdit *>("Text1");
    size->clear();
    QTest::keyClicks(size, "twelve");
    QTest::mouseClick(font->findChild<QWidget *>("Command1"), Qt::LeftButton);
    // One beep and no message box is the entire reaction to a size that is not a number.
    QCOMPARE(logOf(services), QStringList{"beep"});
    QCOMPARE(control("txtIme")->font(), original);
    QCOMPARE(control("txtKomentar")->font(), original);
    QTest::mouseClick(font->findChild<QWidget *>("Command6"), Qt::LeftButton);

    // Typing, saving and ending still work afterwards, with the dialog already hidden.
    QTest::keyClicks(control("txtIme"), "still here");
    QTest::mouseClick(control("cmdIzlez"), Qt::LeftButton);
    QCOMPARE(fileContents(), record("still here"));
}

// A window made after another has had its Font dialog gets a dialog of its
// own, which beeps through the services this window was given.
void tst_frmTelefon::fontDialogBeepsThroughItsOwnWindowsServices()
{
    startWith({});
    QTest::mouseClick(control("Command2"), Qt::LeftButton);
    QTest::mouseClick(control("Command6", window->fontDialog()), Qt::LeftButton);
    // The first window is gone before the second opens the same notebook. A dialog kept from the
    // first one would still report to the first services.
    window.reset();

    // Declared before the window that uses it, so that it is destroyed after it.
    zrvtest::FakeServices own;
    frmTelefon second(own, fs, path().toStdString());
    QVERIFY(second.Form_Load());
    second.show();
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    own.clearLog();
    services.clearLog();
    QTest::mouseClick(control("Command2", &second), Qt::LeftButton);
    Form2 *font = second.fontDialog();
    QVERIFY(font && font->isVisible());
    // A size of 0 is refused with a beep, which makes it a simple way to see which services the
    // dialog talks to.
    QTest::keyClicks(control<QLineEdit>("Text1", font), "0");
    QTest::mouseClick(control("Command1", font), Qt::LeftButton);
    QCOMPARE(logOf(own), QStringList{"beep"});
    // An entry here would mean the dialog still beeps through the services of the window that no
    // longer exists.
    QCOMPARE(logOf(services), QStringList());
}

void tst_frmTelefon::aboutBoxIsOneWindowThatLeavesTheMainWindowUsable()
{
    startWith({});
    QTest::mouseClick(control("Command1"), Qt::LeftButton);
    QTest::mouseClick(control("Command1"), Qt::LeftButton);
    // Counts the visible About windows after two clicks, each match adding one. A second window
    // would make it 2.
    int shown = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        shown += qobject_cast<Form1 *>(top) && top->isVisible();
    QCOMPARE(shown, 1);
    // The click on NEXT below would not reach the main window if a modal window were up.
    QVERIFY(!QApplication::activeModalWidget());
    QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    QCOMPARE(logOf(services), (QStringList{"beep", "box:End of Database"}));
    QTest::mouseClick(Form1::instance()->findChild<QWidget *>("Command1"), Qt::LeftButton);
    QVERIFY(!Form1::instance()->isVisible());
}

void tst_frmTelefon::labelsDrawTheirTextFromTheTop_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("label");

    for (const char *label : {"lblIme", "lblKomentar", "Label1"})
        QTest::addRow("main %s", label) << "main" << label;
    for (const char *label : {"Label1", "Label2"})
        QTest::addRow("Font %s", label) << "Font" << label;
    for (const char *label : {"Label1", "Label2", "Label5", "Label3", "Label4", "Label6"})
        QTest::addRow("About %s", label) << "About" << label;
}

void tst_frmTelefon::labelsDrawTheirTextFromTheTop()
{
    QFETCH(QString, window);
    QFETCH(QString, label);
    startWith({});
    // The column variable named window hides the member of the same name, so the member is reached
    // through this.
    QWidget *host = this->window.get();
    if (window == "Font") {
        QTest::mouseClick(control("Command2"), Qt::LeftButton);
        host = openWindow<Form2>();
    } else if (window == "About") {
        QTest::mouseClick(control("Command1"), Qt::LeftButton);
        host = openWindow<Form1>();
    }
    QVERIFY(host);
    auto *shown = control<QLabel>(label.toLatin1().constData(), host);
    // The first line's tallest glyph reaches its ascent over the baseline.
    const QFontMetrics metrics(shown->font());
    // Only the first word is measured, because a label that wraps may carry later words to other
    // lines, where their height has no bearing on the first row of ink.
    const QString firstWord = shown->text().section(QLatin1Char(' '), 0, 0);
    // tightBoundingRect is measured from the baseline, so its top is negative. With an ascent of
    // 11 and a top of -9, the ink should begin 2 rows below the top of the contents.
    const int inkTop = shown->contentsRect().top() + metrics.ascent() + metrics.tightBoundingRect(firstWord).top();
    QCOMPARE(firstInkedRow(shown), inkTop);
    // The main window is destroyed in cleanup, but the About window can outlive it. Left visible,
    // it would be found by openWindow in a later row.
    if (host != this->window.get())
        host->hide();
}

void tst_frmTelefon::counterShowsItsWholeText_data()
{
    QTest::addColumn<qint64>("records");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("legible"); // at 7 pixels or more

    // A file without records still shows one, so 0 stands for a count of 1. For positive values
    // NEW adds a record: 456 in the file give "457of 457".
    QTest::newRow("1 of 1") << qint64(0) << "Game  1of 1" << true;
    QTest::newRow("12 of 34") << qint64(-34) << "Game  12of 34" << true;
    QTest::newRow("457 of 457") << qint64(456) << "Game  457of 457" << true;
    QTest::newRow("9,999 of 9,999") << qint64(9998) << "Game  9999of 9999" << true;
    // From five digits on, only the fit is required and no smallest size, because the label's
    // width is fixed.
    QTest::newRow("99,999 of 99,999") << qint64(99998) << "Game  99999of 99999" << false;
    // The largest count a signed 32-bit number can hold, reached by adding one record to
    // 2147483646.
    QTest::newRow("2,147,483,647 of 2,147,483,647") << qint64(2147483646) << "Game  2147483647of 2147483647" << false;
}

void tst_frmTelefon::counterShowsItsWholeText()
{
    QFETCH(qint64, records);
    QFETCH(QString, counter);
    QFETCH(bool, legible);
    // A file of that many blank records, holding no data but its length; NEW
    // then shows the last record of one more. A negative count is a file
    // paged to its 12th record by NEXT.
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // resize only sets the length, so on file systems with sparse files even the last row,
        // about 376 GB by its length, takes up next to no space. The product is computed in 64
        // bits.
        QVERIFY2(f.resize(qAbs(records) * 175), qPrintable(f.errorString()));
    }
    // A null array leaves the file just made as it is; an empty one that is not null would cut it
    // to length 0.
    startWith(QByteArray());
    if (records > 0) {
        QTest::mouseClick(control("cmdNov"), Qt::LeftButton);
    } else if (records < 0) {
        // Starts at record 1, so 11 clicks lead to record 12.
        for (int i = 1; i < 12; ++i)
            QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    }
    auto *label = control<QLabel>("Label1");
    QCOMPARE(label->text(), counter);
    // The tool tip repeats the full text, which helps when the label's font had to become very
    // small.
    QCOMPARE(label->toolTip(), counter);
    const QFont font = label->font();
    // QFontInfo reports the size of the font actually used, which can differ from the size that
    // was asked for.
    const int pixels = QFontInfo(font).pixelSize();
    QVERIFY2(QFontMetrics(font).horizontalAdvance(counter) <= label->contentsRect().width(),
             qPrintable(QStringLiteral("%1 pixels").arg(pixels)));
    // The counter's font may shrink to fit but must not grow beyond the program's own size.
    QVERIFY(pixels <= QFontInfo(defaultFont()).pixelSize());
    if (legible)
        QVERIFY2(pixels >= 7, qPrintable(QStringLiteral("%1 pixels").arg(pixels)));
    QCOMPARE(font.family(), defaultFont().family());
}

void tst_frmTelefon::programFontHoldsWhateverTheDesktopSets()
{
    startWith({});
    QTest::mouseClick(control("Command2"), Qt::LeftButton);
    QTest::mouseClick(control("Command1"), Qt::LeftButton);
    Form2 *font = openWindow<Form2>();
    Form1 *about = openWindow<Form1>();
    QVERIFY(font && about);
    const QFont design = defaultFont();
    // The casts give the list a single element type, without which the braces could not be used as
    // a range.
    for (QWidget *top : {static_cast<QWidget *>(window.get()), static_cast<QWidget *>(font),
                         static_cast<QWidget *>(about)}) {
        QList<QWidget *> widgets = top->findChildren<QWidget *>();
        // findChildren leaves out the window itself, so it is added to be checked like its
        // children.
        widgets.prepend(top);
        for (QWidget *w : widgets) {
            const QFont font = w->font();
            const QString where = top->objectName() + "/" + w->objectName() + " " + font.toString();
            QVERIFY2(font.family() == design.family(), qPrintable(where));
            // The counter shrinks its font to fit, so Label1 is excused from the size check. The
            // exception goes by name and therefore covers the labels called Label1 in the other
            // two windows too.
            QVERIFY2(w->objectName() == "Label1" || font.pixelSize() == design.pixelSize(), qPrintable(where));
            QVERIFY2(!font.bold() && !font.italic(), qPrintable(where));
        }
        // Every caption fits its box in that font.
        for (QLabel *label : top->findChildren<QLabel *>())
            QVERIFY2(label->wordWrap() || QFontMetrics(label->font()).horizontalAdvance(label->text())
                                              <= label->contentsRect().width(),
                     qPrintable(label->text()));
    }
    // Hidden at the end, because the About window is not destroyed together with the main window
    // and would still be visible to later tests.
    about->hide();
    font->hide();
}

// Supplies main() with a QApplication and runs the slots. The include after it brings in the
// meta-object code, which has to be part of this source because the Q_OBJECT class is declared
// here and not in a header.
QTEST_MAIN(tst_frmTelefon)
#include "tst_frmtelefon.moc"
