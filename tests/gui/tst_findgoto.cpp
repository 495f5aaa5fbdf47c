// Ctrl+F, F3 and Ctrl+G in the main window, driven by keys as the user
// drives them: the game each leaves on screen, the counter, the answer line,
// the bytes saved and where the focus is.
#include "fakeservices.h"
#include "faultyfilesystem.h"
#include "recordbytes.h"
#include "wrappedfilesystem.h"

#include "findwindows.h"
#include "frmtelefon.h"
#include "recordsearch.h"
#include "textbox.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace zrv;

namespace {

// Name and comment go in as raw Windows-1252 bytes and are not decoded on the way, so 0xC9 stays
// one byte. The two arguments between them are left empty, because the tests here need no more
// than a name and a comment.
QByteArray record(const QByteArray &ime, const QByteArray &komentar = {})
{
    return QByteArray::fromStdString(zrvtest::record(ime.toStdString(), {}, {}, komentar.toStdString()));
}

// Five games; the bytes are Windows-1252 (0xC9 is É, 0x8A Š, 0x9A š).
const QByteArray kGames[] = {
    record("Alpha Quest", "0x00401000 health"),
    record("Beta Racer", "0x00402000 AMMO\r\n0x00402004 lives"),
    record("Caf\xE9 R\xC9VE", "0x00403000 gold"),
    record("Delta \x8Aped", "0x00404000 health"),
    record("Omega"),
};

// Games named "Game 1" to "Game count".
QByteArray numberedGames(int count)
{
    // The records are joined with nothing between them, in the order of their numbers, so game n
    // is also the one named "Game n". goTo() relies on this when it checks the name box against
    // the number typed.
    QByteArray bytes;
    for (int n = 1; n <= count; ++n)
        bytes += record("Game " + QByteArray::number(n));
    return bytes;
}

// Builds the expected file afresh at each call, so a test can start from it, and later compare
// with it or change its own copy.
QByteArray allGames()
{
    QByteArray bytes;
    for (const QByteArray &game : kGames)
        bytes += game;
    return bytes;
}

// Types text as the keyboard would, also characters no key of the test's
// keyboard map produces.
void typeText(QWidget *widget, const QString &text)
{
    // QTest::keyClick with a char handles ASCII only. A character from 0x80 up, such as É, is
    // therefore sent as a press and a release of an unknown key that carries the character as its
    // text, which is what a text box inserts.
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Turns the log into a QStringList, so that QCOMPARE can set it against a literal list and a
// failing check can print the entry.
QStringList logOf(const zrvtest::FakeServices &services)
{
    QStringList log;
    for (const std::string &entry : services.log())
        log << QString::fromStdString(entry);
    return log;
}

// Reads of more than one record (the search's blocks) take 60 ms each, and
// each notes whether the busy cursor was up when it began.
class SlowBlockFileSystem : public zrvtest::WrappedFileSystem {
public:
    // Both ways of opening wrap the real file and share one list, so a block is noted whichever
    // way the file it comes from was opened.
    std::unique_ptr<OsFile> openLocked(const std::string &name) override
    {
        return std::make_unique<SlowFile>(m_real.openLocked(name), busyAtBlock);
    }
    std::unique_ptr<OsFile> openShared(const std::string &name) override
    {
        return std::make_unique<SlowFile>(m_real.openShared(name), busyAtBlock);
    }
    // One entry for each block read, in the order of reading. longSearchShowsTheBusyCursor()
    // compares the whole list, so its length checks the number of blocks too.
    std::vector<bool> busyAtBlock;

private:
    // Passes everything through to the real file. Only readAt() adds something of its own, and the
    // data it returns is unchanged.
    class SlowFile : public OsFile {
    public:
        SlowFile(std::unique_ptr<OsFile> real, std::vector<bool> &busy) : m_real(std::move(real)), m_busy(busy) {}
        const std::string &name() const override { return m_real->name(); }
        std::uint64_t size() override { return m_real->size(); }
        std::size_t readAt(std::uint64_t offset, std::span<std::byte> buffer) override
        {
            // The comparison is strict: reading a single record to show a game is neither slowed
            // nor noted, and would otherwise add entries that the test does not expect. The cursor
            // is looked at before the sleep, so an entry tells how things stood when the earlier
            // blocks were done and this one had not started.
            if (buffer.size() > Zapis::Size) {
                m_busy.push_back(QApplication::overrideCursor() != nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            return m_real->readAt(offset, buffer);
        }
        void writeAt(std::uint64_t offset, std::span<const std::byte> data) override { m_real->writeAt(offset, data); }
        void sync() override { m_real->sync(); }
        void truncate(std::uint64_t size) override { m_real->truncate(size); }
        void close() override { m_real->close(); }
        NameLeads whereNameLeads() override { return m_real->whereNameLeads(); }

    private:
        std::unique_ptr<OsFile> m_real;
        std::vector<bool> &m_busy;
    };
};

} // namespace

// One object serves all the tests and all their data rows. Whatever a row changes in the members
// lasts until init() or cleanup() resets it.
class tst_FindGoTo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void find_data();
    void find();
    void findNextWithF3();
    void longTextKeepsTheFindWindowsSize_data();
    void longTextKeepsTheFindWindowsSize();
    void goTo_data();
    void goTo();
    void goToSaysTheRange_data();
    void goToSaysTheRange();
    void editIsSavedBeforeTheMove_data();
    void editIsSavedBeforeTheMove();
    void failedSaveStopsTheMove_data();
    void failedSaveStopsTheMove();
    void windowsAreMadeOnceAndPutAway_data();
    void windowsAreMadeOnceAndPutAway();
    void windowsOpenBesideTheMainWindow_data();
    void windowsOpenBesideTheMainWindow();
    void windowsFollowTheMainWindow_data();
    void windowsFollowTheMainWindow();
    void longSearchShowsTheBusyCursor();

private:
    // Takes the file system as a parameter so that longSearchShowsTheBusyCursor() can put a slow
    // one under the window. The other tests use the overload below with the shared fs.
    void startWith(const QByteArray &contents, FileSystem &fileSystem);
    void startWith(const QByteArray &contents) { startWith(contents, fs); }
    // Shows game n, moving with NEXT.
    void showGame(int n);
    void openFind(const QString &text);
    void openGoTo(const QString &number);
    // Finds a child by its object name, in the main window unless another is given. Both the Find
    // and the Go to window have a child named "box", so the window meant has to be passed to tell
    // them apart.
    template <typename T = QWidget>
    T *control(const char *name, QWidget *in = nullptr) const
    {
        auto *w = (in ? in : window.get())->findChild<T *>(QLatin1String(name));
        Q_ASSERT(w);
        return w;
    }
    // The label's text as it is shown, to be compared whole, spacing included.
    QString counter() const { return control<QLabel>("Label1")->text(); }
    QByteArray fileContents() const;
    QString path() const { return dir->filePath(QStringLiteral("ZRV32.dll")); }

    // Members are destroyed in reverse order, so window, declared last, goes before the services
    // and the file system that were handed to it.
    std::unique_ptr<QTemporaryDir> dir;
    zrvtest::FakeServices services;
    zrvtest::FaultyFileSystem fs;
    std::unique_ptr<frmTelefon> window;
};

// Runs before each data row. A new directory keeps one row's file from the next, and resetting the
// faults brings back both the write count and a write limit that failedSaveStopsTheMove() may have
// set.
void tst_FindGoTo::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    fs.faults = {};
    services.clearLog();
}

// The window goes first, because destroying the QTemporaryDir deletes the directory holding the
// file the window was working on.
void tst_FindGoTo::cleanup()
{
    window.reset();
    dir.reset();
}

// Writes the file, then loads and shows the main window on it. The file is closed before the
// window is made, so that its bytes are on disk and this handle is out of the way when Form_Load()
// opens it.
void tst_FindGoTo::startWith(const QByteArray &contents, FileSystem &fileSystem)
{
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(contents), contents.size());
    f.close();
    window = std::make_unique<frmTelefon>(services, fileSystem, path().toStdString());
    QVERIFY(window->Form_Load());
    window->show();
    window->activateWindow();
    // Focus belongs to the active window. Without this wait QApplication::focusWidget() could
    // still be null when a test sends its first key.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Drops whatever loading put in the log, so the tests count only what their own keys cause.
    services.clearLog();
}

// Goes forward only, so n must be the game on screen or a later one. For the game on screen the
// loop does nothing.
void tst_FindGoTo::showGame(int n)
{
    while (window->cursor().currentRecord() < n)
        QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    QCOMPARE(window->cursor().currentRecord(), n);
    // The way to game n may itself log and write. Both counts start again here, so that a test
    // expecting one write means the write of the move it is testing.
    services.clearLog();
    fs.faults.writes = 0;
}

// Ctrl+F goes to whatever widget has the focus, so some window of the program must be active
// first. The text left from an earlier opening is selected, and typing replaces it; with an empty
// text nothing is typed and the old text stays in the box, still selected.
void tst_FindGoTo::openFind(const QString &text)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window->findWindow() && window->findWindow()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window->findWindow()));
    auto *box = control<TextBox>("box", window->findWindow());
    QCOMPARE(QApplication::focusWidget(), box);
    typeText(box, text);
}

// The counterpart of openFind() for Ctrl+G. It types the number but does not press Enter, so a
// test can still arrange something, such as a failing write, before the move.
void tst_FindGoTo::openGoTo(const QString &number)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(window->goToWindow() && window->goToWindow()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window->goToWindow()));
    auto *box = control<TextBox>("box", window->goToWindow());
    QCOMPARE(QApplication::focusWidget(), box);
    typeText(box, number);
}

// Reads through a QFile of its own and not through the window's file system, so it sees what
// reached the disk. The text returned when opening fails equals no expected contents and makes the
// comparison fail visibly.
QByteArray tst_FindGoTo::fileContents() const
{
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// The answer is the one standing after the last Enter. A row's saves count one write for each
// Enter that finds a game, even if it is the one on screen, and none for an Enter that finds
// nothing.
void tst_FindGoTo::find_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("enters");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<int>("saves");

    // A null string compares equal to an empty one, so this stands for an empty answer line.
    const QString none;
    QTest::newRow("name") << 1 << "Racer" << 1 << 2 << none << 0 << 1;
    QTest::newRow("addresses") << 1 << "gold" << 1 << 3 << none << 0 << 1;
    QTest::newRow("capitals of ASCII") << 1 << "ammo" << 1 << 2 << none << 0 << 1;
    QTest::newRow("capitals of Latin-1 pairs") << 1 << QString::fromUtf8("CAFÉ rÉvE") << 1 << 3 << none << 0 << 1;
    // Š and š are 0x8A and 0x9A, 0x10 apart, while Latin-1 pairs such as É and é, 0xC9 and 0xE9,
    // are 0x20 apart. Folding by 0x20 alone would pass the row above and fail this one.
    QTest::newRow("capitals of 0x8A..0x9F") << 1 << QString::fromUtf8("šPED") << 1 << 4 << none << 0 << 1;
    QTest::newRow("an accent makes a letter of its own") << 1 << "cafe" << 1 << 1 << "No game holds \"cafe\"." << 1 << 0;
    // Games 1 and 4 hold "health". From game 1 the first Enter goes to 4 with no answer; the
    // second passes game 5 and comes round to 1, which gives the answer and the second save.
    QTest::newRow("Enter again finds the next, past the last")
        << 1 << "health" << 2 << 1 << "Past the last game, game 1 holds \"health\"." << 0 << 2;
    QTest::newRow("wrap-around to game 1") << 4 << "alpha" << 1 << 1
                                           << "Past the last game, game 1 holds \"alpha\"." << 0 << 1;
    QTest::newRow("wrap-around to a game before the one on screen")
        << 4 << "racer" << 1 << 2 << "Past the last game, game 2 holds \"racer\"." << 0 << 1;
    // Looking starts after game 2 and meets game 4 before the end, so the match in game 1 is not
    // reached and nothing is said about passing the last game.
    QTest::newRow("after the one on screen, before the last") << 2 << "health" << 1 << 4 << none << 0 << 1;
    // The game on screen is looked at last, after 3, 4, 5 and 1. Finding it again is a success: no
    // beep, and its record is saved.
    QTest::newRow("match only on screen") << 2 << "racer" << 1 << 2
                                          << "Only the game on screen holds \"racer\"." << 0 << 1;
    QTest::newRow("no match") << 1 << "zelda" << 1 << 1 << "No game holds \"zelda\"." << 1 << 0;
    // The comment of game 2 has a carriage return and a line feed between AMMO and 0x00402004, and
    // the typed blank equals neither.
    QTest::newRow("a line break matches no typed character") << 1 << "AMMO 0x00402004" << 1 << 1
                                                             << "No game holds \"AMMO 0x00402004\"." << 1 << 0;
    // The name is shorter than its field. If the filling counted as text, "omega " would match
    // game 5.
    QTest::newRow("filling blanks are not the name's") << 1 << "omega " << 1 << 1
                                                       << "No game holds \"omega \"." << 1 << 0;
    // The box refuses the character with a beep; the rest is looked for.
    QTest::newRow("a character the code page lacks") << 1 << QString::fromUtf8("Ωmega") << 1 << 5 << none << 1 << 1;
}

// Runs one row: go to the starting game, type the text, press Enter as often as told, then compare
// the screen, the answer, the log and the disk.
void tst_FindGoTo::find()
{
    QFETCH(int, from);
    QFETCH(QString, typed);
    QFETCH(int, enters);
    QFETCH(int, shown);
    QFETCH(QString, answer);
    QFETCH(int, beeps);
    QFETCH(int, saves);
    startWith(allGames());
    showGame(from);
    openFind(typed);
    auto *box = control<TextBox>("box", window->findWindow());
    for (int i = 0; i < enters; ++i)
        QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(window->cursor().currentRecord(), shown);
    // The label's spacing is matched exactly, with two blanks before the number and none after it,
    // as in "Game  3of 5".
    QCOMPARE(counter(), QStringLiteral("Game  %1of 5").arg(shown));
    QCOMPARE(window->findWindow()->answer(), answer);
    QCOMPARE(services.count("beep"), beeps);
    QCOMPARE(int(logOf(services).size()), beeps); // no message box
    QCOMPARE(fs.faults.writes, saves);
    QCOMPARE(fileContents(), allGames()); // every save wrote the record as it was
    QVERIFY(window->findWindow()->isVisible());
    QCOMPARE(QApplication::focusWidget(), box);
}

// F3 is tried before any text was searched for, and then with the Find window put away, where it
// has to repeat the last search from the main window.
void tst_FindGoTo::findNextWithF3()
{
    startWith(allGames());
    QTest::keyClick(control("txtKomentar"), Qt::Key_F3);
    QCOMPARE(logOf(services), QStringList{"beep"}); // nothing to find yet
    // F3 without a text must not bring the Find window into being either.
    QVERIFY(!window->findWindow());
    services.clearLog();

    openFind("health");
    QTest::keyClick(control<TextBox>("box", window->findWindow()), Qt::Key_Return);
    QCOMPARE(window->cursor().currentRecord(), 4);
    QTest::keyClick(control<TextBox>("box", window->findWindow()), Qt::Key_Escape);
    QVERIFY(!window->findWindow()->isVisible());
    // The main window is the active one again, so its keys work at once.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The focus is put in a known box first, so that the check below can tell that F3 left it
    // there.
    control("txtIme")->setFocus();
    QTest::keyClick(control("txtIme"), Qt::Key_F3);
    // The search goes on from game 4, passes game 5 and comes round to game 1. The log stays
    // empty, so wrapping round causes no beep.
    QCOMPARE(window->cursor().currentRecord(), 1);
    QCOMPARE(counter(), QStringLiteral("Game  1of 5"));
    QVERIFY(!window->findWindow()->isVisible());
    QCOMPARE(QApplication::focusWidget(), control("txtIme"));
    QVERIFY(logOf(services).isEmpty());

    // Opened again: the last text, selected, so typing replaces it.
    openFind("gold");
    QCOMPARE(window->findWindow()->text(), QStringLiteral("gold"));
}

void tst_FindGoTo::longTextKeepsTheFindWindowsSize_data()
{
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    // As long as the box takes: the longest text a game can hold.
    QTest::newRow("pasted, with a line feed") << true << "health\n" + QString(93, QLatin1Char('w'));
    // Also 100 characters, like the 7 of "health" with its line feed plus 93 in the row above. A
    // run of the wide letter w makes the answer far longer than the label can show.
    QTest::newRow("typed") << false << QString(100, QLatin1Char('w'));
}

// Searches for a text that no game holds, so that the answer quotes all of it, and checks that the
// window keeps its size while the label shows a shortened line.
void tst_FindGoTo::longTextKeepsTheFindWindowsSize()
{
    QFETCH(bool, paste);
    QFETCH(QString, text);
    startWith(allGames());
    openFind(QString());
    SearchWindow *find = window->findWindow();
    // Taken before there is an answer, as the size to be kept.
    const QSize size = find->size();
    auto *box = control<TextBox>("box", find);
    auto *answer = control<QLabel>("answer", find);
    if (paste) {
        // Pasting is how a line feed gets into the box here, since the Enter key starts the
        // search.
        QApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(box, text);
    }
    QCOMPARE(box->text(), text);
    QTest::keyClick(box, Qt::Key_Return);
    // A changed label asks for a new layout through a posted event. Delivering it now lets a
    // window that would grow do so before its size is compared.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const QString whole = QStringLiteral("No game holds \"%1\".").arg(text);
    QCOMPARE(find->answer(), whole);
    QCOMPARE(find->size(), size);
    QVERIFY(find->frameGeometry().width() <= find->screen()->availableGeometry().width());
    // The tooltip carries the whole answer, so what the ellipsis cuts off can still be read.
    QCOMPARE(answer->toolTip(), whole);
    // One line, cut with an ellipsis, in the label's width.
    const QString shown = answer->text();
    QVERIFY2(!shown.contains(QLatin1Char('\n')) && shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("No game holds \"")));
    QVERIFY(answer->fontMetrics().horizontalAdvance(shown) <= answer->contentsRect().width());
    // Less than two lines high, so the text was not wrapped into a taller label instead of being
    // cut.
    QVERIFY(answer->height() < 2 * answer->fontMetrics().lineSpacing());
    QCOMPARE(window->cursor().currentRecord(), 1);
}

void tst_FindGoTo::goTo_data()
{
    QTest::addColumn<int>("games");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shown"); // 0: none, the number is refused
    QTest::addColumn<int>("beeps");

    QTest::newRow("1") << 5 << "1" << 1 << 0;
    QTest::newRow("last") << 5 << "5" << 5 << 0;
    QTest::newRow("0") << 5 << "0" << 0 << 1;
    QTest::newRow("last + 1") << 5 << "6" << 0 << 1;
    QTest::newRow("empty") << 5 << "" << 0 << 1;
    // The beep is for the x, which the box refuses. The 4 is taken, and Enter then moves without
    // another beep.
    QTest::newRow("letters refused with the beep") << 5 << "x4" << 4 << 1;
    // Every digit typed counts, however many the count has.
    QTest::newRow("more digits than the count has") << 12 << "123" << 0 << 1;
    QTest::newRow("fewer digits than the count has") << 12 << "9" << 9 << 0;
    // 2^32 + 17: game 17 if the number were cut to 32 bits.
    QTest::newRow("past 2^32") << 90 << "4294967313" << 0 << 1;
    // The box takes ten digits; the eleventh key is not taken.
    QTest::newRow("an eleventh digit") << 90 << "12345678901" << 0 << 1;
}

// An accepted number moves, saves once and closes the window. A refused one beeps and leaves the
// game, the file and the open window as they were.
void tst_FindGoTo::goTo()
{
    QFETCH(int, games);
    QFETCH(QString, typed);
    QFETCH(int, shown);
    QFETCH(int, beeps);
    const QByteArray contents = numberedGames(games);
    startWith(contents);
    // Starting from game 2 makes the row for game 1 a real move; started from game 1, it would
    // pass even if Enter did nothing.
    showGame(2);
    openGoTo(typed);
    auto *box = control<TextBox>("box", window->goToWindow());
    QTest::keyClick(box, Qt::Key_Return);
    // For the row of eleven digits this one beep is the refusal of the number on Enter, so the key
    // that the box did not take was silent.
    QCOMPARE(services.count("beep"), beeps);
    QCOMPARE(int(logOf(services).size()), beeps);
    QCOMPARE(fileContents(), contents);
    if (shown) {
        QCOMPARE(window->cursor().currentRecord(), shown);
        QCOMPARE(counter(), QStringLiteral("Game  %1of %2").arg(shown).arg(games));
        QCOMPARE(control<TextBox>("txtIme")->text(), QStringLiteral("Game %1").arg(shown));
        QCOMPARE(fs.faults.writes, 1);
        QVERIFY(!window->goToWindow()->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(QApplication::focusWidget(), control("txtIme"));
    } else {
        QCOMPARE(window->cursor().currentRecord(), 2);
        QCOMPARE(counter(), QStringLiteral("Game  2of %1").arg(games));
        QCOMPARE(control<TextBox>("txtIme")->text(), QStringLiteral("Game 2"));
        QCOMPARE(fs.faults.writes, 0);
        QCOMPARE(window->goToWindow()->answer(), QStringLiteral("Games are numbered 1 to %1.").arg(games));
        QVERIFY(window->goToWindow()->isVisible());
        QCOMPARE(QApplication::focusWidget(), box);
    }
}

void tst_FindGoTo::goToSaysTheRange_data()
{
    QTest::addColumn<int>("games");
    QTest::addColumn<int>("news"); // NEW pressed after the window was first opened
    QTest::newRow("5 games") << 5 << 0;
    QTest::newRow("12 games") << 12 << 0;
    // Opens the window at 5 games, puts it away, presses NEW once and expects 1 to 6 at the second
    // opening. A range fixed when the window was made would still say 5.
    QTest::newRow("a game added with NEW") << 5 << 1;
    QTest::newRow("two games added with NEW") << 9 << 2;
}

// The caption gives the range before any number is typed, as the count
// stands each time the window opens; it names the box.
void tst_FindGoTo::goToSaysTheRange()
{
    QFETCH(int, games);
    QFETCH(int, news);
    startWith(numberedGames(games));
    // Checks the caption, its tie to the box and the box's accessible name, which is the caption
    // without its colon. The empty answer shows that the range is given without a refusal first.
    const auto expectRange = [&](int last) {
        auto *caption = control<QLabel>("caption", window->goToWindow());
        QVERIFY(caption->isVisible());
        QCOMPARE(caption->text(), QStringLiteral("Game number (1 to %1):").arg(last));
        QCOMPARE(caption->buddy(), control("box", window->goToWindow()));
        QCOMPARE(control("box", window->goToWindow())->accessibleName(),
                 QStringLiteral("Game number (1 to %1)").arg(last));
        QCOMPARE(window->goToWindow()->answer(), QString());
    };
    openGoTo("");
    expectRange(games);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    for (int i = 0; i < news; ++i)
        QTest::mouseClick(control("cmdNov"), Qt::LeftButton);
    QCOMPARE(window->cursor().lastRecord(), games + news);
    openGoTo("");
    expectRange(games + news);
    QVERIFY(logOf(services).isEmpty());
}

void tst_FindGoTo::editIsSavedBeforeTheMove_data()
{
    QTest::addColumn<bool>("find");
    QTest::addColumn<int>("shown");
    QTest::newRow("find another game") << true << 3;
    QTest::newRow("go to") << false << 3;
}

// Changes the name of game 1 and leaves by Find or Go to. Both rows end at game 3, the one that
// holds "gold", so one set of checks serves them.
void tst_FindGoTo::editIsSavedBeforeTheMove()
{
    QFETCH(bool, find);
    QFETCH(int, shown);
    startWith(allGames());
    auto *name = control<TextBox>("txtIme");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, " II");
    if (find)
        openFind("gold");
    else
        openGoTo("3");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(window->cursor().currentRecord(), shown);
    // The first 175 bytes are the record of game 1. They are exchanged whole for a record with the
    // longer name, and the other four must come out byte for byte as they were.
    QByteArray expected = allGames();
    expected.replace(0, 175, record("Alpha Quest II", "0x00401000 health"));
    QCOMPARE(fileContents(), expected);
    QVERIFY(logOf(services).isEmpty());
}

void tst_FindGoTo::failedSaveStopsTheMove_data()
{
    QTest::addColumn<bool>("find");
    QTest::newRow("find") << true;
    QTest::newRow("go to") << false;
}

void tst_FindGoTo::failedSaveStopsTheMove()
{
    QFETCH(bool, find);
    startWith(allGames());
    auto *name = control<TextBox>("txtIme");
    name->setFocus();
    QTest::keyClicks(name, "X");
    // Read back from the box, because where the X lands depends on the cursor's place in the name.
    const QString typed = name->text();
    if (find)
        openFind("gold");
    else
        openGoTo("3");
    // Set only after the window is open and filled, so the write that fails is the one Enter
    // causes. init() takes the limit away again for the next row.
    fs.faults.writeCut = 0; // the save's write is refused by the system
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(window->cursor().currentRecord(), 1);
    QCOMPARE(counter(), QStringLiteral("Game  1of 5"));
    QCOMPARE(name->text(), typed);
    QCOMPARE(fileContents(), allGames());
    // Told as NEXT tells it: the beep and the system's reason in the message box.
    const QStringList log = logOf(services);
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0), QStringLiteral("beep"));
    // The expected reason comes from the same strerror() call at run time, so the check holds in
    // whatever language the system gives its messages.
    QVERIFY2(log.at(1).startsWith("box:") && log.at(1).contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(log.at(1)));
    // The two windows have different classes, and the conditional needs one common type, hence the
    // cast to the base.
    SearchWindow *search = find ? static_cast<SearchWindow *>(window->findWindow()) : window->goToWindow();
    QVERIFY(search->isVisible());
    QCOMPARE(search->answer(), QString());
}

void tst_FindGoTo::windowsAreMadeOnceAndPutAway_data()
{
    QTest::addColumn<bool>("find");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("buttonName");
    QTest::newRow("Find") << true << "Find" << "Text to find" << "Find next" << "Find next";
    QTest::newRow("Go to") << false << "Go to" << "Game number (1 to 5)" << "OK" << "Go to";
}

void tst_FindGoTo::windowsAreMadeOnceAndPutAway()
{
    QFETCH(bool, find);
    QFETCH(QString, title);
    QFETCH(QString, boxName);
    QFETCH(QString, caption);
    QFETCH(QString, buttonName);
    startWith(allGames());
    // The two lambdas hide which window a row is about, so the steps below are written once. The
    // text "3" suits both, since the Go to box takes digits.
    const auto open = [&](const QString &text) { find ? openFind(text) : openGoTo(text); };
    const auto search = [&]() -> SearchWindow * {
        return find ? static_cast<SearchWindow *>(window->findWindow()) : window->goToWindow();
    };
    open("3");
    SearchWindow *first = search();
    QCOMPARE(first->windowTitle(), title);
    QVERIFY(first->windowFlags() & Qt::WindowCloseButtonHint);
    auto *box = control<TextBox>("box", first);
    auto *button = control<QPushButton>("button", first);
    QCOMPARE(box->accessibleName(), boxName);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->accessibleName(), buttonName);
    // The system's dialog font, not the one the main window's boxes are in.
    QCOMPARE(box->font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    QCOMPARE(box->font(), first->font());
    QVERIFY(box->font() != control("txtIme")->font());

    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(!first->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Nothing is typed this time, so the selected text found below is what the earlier opening
    // left.
    open("");
    QCOMPARE(search(), first);
    QCOMPARE(box->selectedText(), QStringLiteral("3"));
    // close() returns false when the window turns the close event down. The window is hidden all
    // the same and remains the same object.
    QVERIFY(!first->close()); // the close box puts it away
    QVERIFY(!first->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(search(), first);
    int made = 0;
    // The list of top-level widgets includes hidden ones. A count of 1 means that the reopenings
    // made no second window, and that the one this row did not ask for was not made at all.
    for (QWidget *top : QApplication::topLevelWidgets())
        made += qobject_cast<SearchWindow *>(top) ? 1 : 0;
    QCOMPARE(made, 1);
    QCOMPARE(window->cursor().currentRecord(), 1);
    QVERIFY(logOf(services).isEmpty());
}

void tst_FindGoTo::windowsOpenBesideTheMainWindow_data()
{
    QTest::addColumn<bool>("find");
    QTest::addColumn<bool>("nearBottomRight"); // else at the screen's top-left
    QTest::newRow("Find, main window at the top-left") << true << false;
    QTest::newRow("Find, main window near the bottom-right") << true << true;
    QTest::newRow("Go to, main window at the top-left") << false << false;
    QTest::newRow("Go to, main window near the bottom-right") << false << true;
}

// Clear of the main window, on its screen; placed again beside it at each
// opening until the user moves it, and then kept where the user put it.
void tst_FindGoTo::windowsOpenBesideTheMainWindow()
{
    QFETCH(bool, find);
    QFETCH(bool, nearBottomRight);
    startWith(allGames());
    // The available area leaves out taskbars and the like; the main window and the search window
    // both have to fit inside it.
    const QRect screen = window->screen()->availableGeometry();
    const auto placeMainWindow = [&](bool bottomRight) {
        const QSize size = window->frameGeometry().size();
        // Sizes include the window frame, and move() places the frame's corner. On a screen of
        // 1920 by 1080 a frame 600 wide goes to x = 1919 - 608 = 1311 and ends at 1910, which
        // leaves 9 pixels free at the right.
        window->move(bottomRight ? screen.bottomRight() - QPoint(size.width() + 8, size.height() + 8)
                                 : screen.topLeft());
        QVERIFY(screen.contains(window->frameGeometry()));
    };
    const auto open = [&] {
        find ? openFind("") : openGoTo("");
        return find ? static_cast<SearchWindow *>(window->findWindow()) : window->goToWindow();
    };
    // Waits until the main window is active, since the next opening sends its key to the widget
    // with the focus.
    const auto putAway = [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    };
    const auto expectBeside = [&](SearchWindow *search) {
        const QRect placed = search->frameGeometry();
        QVERIFY2(!placed.intersects(window->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
            .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
        QVERIFY(screen.contains(placed));
    };

    placeMainWindow(nearBottomRight);
    SearchWindow *search = open();
    expectBeside(search);
    putAway();
    // Sent to the opposite corner, so a window that merely kept its first place would not have
    // been placed anew.
    placeMainWindow(!nearBottomRight);
    QCOMPARE(open(), search);
    expectBeside(search);

    const QPoint moved = screen.topLeft() + QPoint(40, 30);
    search->move(moved); // as the user drags it
    putAway();
    QCOMPARE(open(), search);
    QCOMPARE(search->pos(), moved);
    putAway();
    // The main window moves once more, and this time the search window must not follow, because it
    // has been moved by hand.
    placeMainWindow(nearBottomRight);
    open();
    QCOMPARE(search->pos(), moved);
}

void tst_FindGoTo::windowsFollowTheMainWindow_data()
{
    QTest::addColumn<bool>("exit");
    QTest::newRow("hidden") << false;
    QTest::newRow("EXIT") << true;
}

// With both windows open, hiding the main window or pressing EXIT must take both off the screen.
void tst_FindGoTo::windowsFollowTheMainWindow()
{
    QFETCH(bool, exit);
    startWith(allGames());
    openGoTo("");
    // Back to the main window before Ctrl+F, so that the key is sent from there and not from the
    // Go to box.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    openFind("");
    QVERIFY(window->goToWindow()->isVisible());
    if (exit)
        QTest::mouseClick(control("cmdIzlez"), Qt::LeftButton);
    else
        window->hide();
    QVERIFY(!window->findWindow()->isVisible());
    QVERIFY(!window->goToWindow()->isVisible());
    // EXIT is seen as the "end" entry in the log, and the test runs on after it. Merely hiding the
    // window logs nothing.
    QCOMPARE(logOf(services), exit ? QStringList{"end"} : QStringList());
}

// A search of three blocks at 60 ms each passes 100 ms within its second block.
void tst_FindGoTo::longSearchShowsTheBusyCursor()
{
    SlowBlockFileSystem slow;
    QByteArray games;
    // The filling uses the first three games, none of which holds "omega". Ten games more than two
    // blocks put the match, added last, into the third block.
    for (std::size_t i = 0; i < 2 * kSearchBlockRecords + 10; ++i)
        games += kGames[i % 3];
    games += record("Omega");
    startWith(games, slow);
    openFind("omega");
    QTest::keyClick(control<TextBox>("box", window->findWindow()), Qt::Key_Return);
    QCOMPARE(window->cursor().currentRecord(), int(2 * kSearchBlockRecords + 11));
    // The blocks begin at about 0, 60 and 120 ms. The 100 ms have passed only by the third, so the
    // first two find no busy cursor and the last one does.
    QCOMPARE(slow.busyAtBlock, (std::vector<bool>{false, false, true}));
    // The override cursor has to be taken off when the search ends, or it would stay over the
    // whole program.
    QVERIFY(!QApplication::overrideCursor());
}

// Supplies main() with a QApplication, which the windows need. The .moc is included below because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_FindGoTo)
#include "tst_findgoto.moc"
