// Ctrl+K in the main window, driven by keys as the user drives it, over a
// fake game: the rows the Check in game window shows and how they follow the
// game's values, the notebook and the processes that run, and that a game
// that never answers holds up neither window; and Sign, whose signed line
// takes the place of the line in the Addresses box.
#include "fakeservices.h"
#include "faultyfilesystem.h"
#include "recordbytes.h"

#include "addressline.h"
#include "checkwindow.h"
#include "frmtelefon.h"
#include "gamecheck.h"
#include "textbox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zrv;

namespace {

QByteArray record(const QByteArray &ime, const QByteArray &komentar)
{
    return QByteArray::fromStdString(zrvtest::record(ime.toStdString(), {}, {}, komentar.toStdString()));
}

// What the fake game holds, shared with the checks the window's threads run
// (which may outlive a test when one is made to hang).
struct Game {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<ProcessFound> running; // named game.exe
    ProcessOpenError refusal;          // when its message is set, every open fails so
    std::vector<std::uint32_t> opened;
    std::atomic<int> value{100};
    std::atomic<bool> gone{false};
    std::atomic<bool> broke{false}; // every chain breaks
    bool hang = false; // checks wait until it is cleared
    bool holdSigning = false; // signings wait until it is cleared
    std::vector<std::size_t> signings; // the lines signed, as asked
};

// An address line holds unless it says "broken"; its value is the game's.
// Each check reads on a thread of its own, as the engine's worker reads, so
// that a game made to hang holds up that thread alone.
class FakeCheck : public GameCheck {
public:
    explicit FakeCheck(std::shared_ptr<Game> game) : m_game(std::move(game)) {}
    void setAddresses(const std::string &addresses) override { m_addresses = addresses; }
    void start(std::function<void()> onEnded) override
    {
        auto run = std::make_shared<Run>();
        std::thread([game = m_game, addresses = m_addresses, run, onEnded = std::move(onEnded)] {
            CheckRows rows = read(*game, addresses);
            {
                const std::lock_guard lock(run->mutex);
                run->rows = std::move(rows);
            }
            onEnded();
        }).detach();
        m_run = std::move(run);
    }
    std::optional<CheckRows> poll() override
    {
        if (!m_run)
            return std::nullopt;
        const std::lock_guard lock(m_run->mutex);
        std::optional<CheckRows> rows = std::move(m_run->rows);
        m_run->rows.reset();
        return rows;
    }
    // Its reads have no deadline to give up at: its end is told by onEnded alone.
    std::chrono::steady_clock::time_point pollBy() const override
    {
        return std::chrono::steady_clock::now() + std::chrono::hours(1);
    }

    // A line that says "nosign" has no code that refers to it; any other
    // line's module and offset become a signature.
    Signing sign(const std::string &addresses, std::size_t line) override
    {
        std::unique_lock lock(m_game->mutex);
        m_game->signings.push_back(line);
        m_game->released.wait(lock, [this] { return !m_game->holdSigning; });
        Signing signing{splitLines(addresses), {}, {}};
        std::string &text = signing.lines.at(line - 1);
        if (text.find("nosign") != std::string::npos) {
            signing.notSigned.push_back({line, text, "no code refers to " + text});
            return signing;
        }
        text = kSigned + text.substr(text.find(' '));
        signing.signedLines.push_back(line);
        return signing;
    }

    static constexpr const char *kSigned = "\"game.exe\"[8B 05 ?? ?? ?? ??]@2";

private:
    struct Run {
        std::mutex mutex;
        std::optional<CheckRows> rows;
    };

    static CheckRows read(Game &game, const std::string &addresses)
    {
        {
            std::unique_lock lock(game.mutex);
            game.released.wait(lock, [&game] { return !game.hang; });
        }
        CheckRows rows;
        rows.gone = game.gone;
        std::size_t number = 0;
        for (const std::string &line : splitLines(addresses)) {
            ++number;
            if (!startsWithAddress(line))
                continue;
            const std::string words = "line " + std::to_string(number) + ": " + line + ": ";
            if (line.find("broken") != std::string::npos || game.broke)
                rows.rows.push_back({number, words + "step 2 reads 0x7f3a10 (not mapped)", false});
            else
                rows.rows.push_back({number, words + "0x1000 = " + std::to_string(game.value), true});
        }
        return rows;
    }

    std::shared_ptr<Game> m_game;
    std::string m_addresses;
    std::shared_ptr<Run> m_run;
};

class FakeGames : public GameCheckOpener {
public:
    ProcessSearch processesNamed(std::string_view name) override
    {
        const std::lock_guard lock(game->mutex);
        if (name != "game.exe")
            return {};
        return {game->running, {}};
    }
    GameOpening open(std::uint32_t pid) override
    {
        const std::lock_guard lock(game->mutex);
        game->opened.push_back(pid);
        if (!game->refusal.message.empty())
            return {nullptr, game->refusal};
        return {std::make_unique<FakeCheck>(game), {}};
    }
    std::shared_ptr<Game> game = std::make_shared<Game>();
};

const QByteArray kCredits = "game.exe+10 credits";

const QByteArray kGames[] = {
    record("Alpha", kCredits + "\r\ngame.exe+20 -> 8 broken hp\r\nkeep the key"),
    record("Beta", "game.exe+30 ammo"),
};

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class tst_CheckWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsEveryLine();
    void valueChangesAppear();
    void followsTheNotebook_data();
    void followsTheNotebook();
    void findsTheGame_data();
    void findsTheGame();
    void refusalCanBeCopied();
    void endedGameIsFoundAgain();
    void hangingGameHoldsUpNothing();
    void lateAnswerFillsTheRows();
    void escapeReactivatesTheMainWindow();
    void opensClearOfTheMainWindow_data();
    void opensClearOfTheMainWindow();
    void signReplacesTheLine_data();
    void signReplacesTheLine();
    void signIsForHoldingModuleLines_data();
    void signIsForHoldingModuleLines();
    void signedInTheRealGameFindsTheValueAfterTheUpdate();

private:
    // The first game's addresses are given, or kGames[0]'s.
    void start(const QByteArray &addresses = {});
    void openCheck();
    template <typename T = QWidget>
    T *control(const char *name, QWidget *in = nullptr) const
    {
        auto *w = (in ? in : window.get())->findChild<T *>(QLatin1String(name));
        Q_ASSERT(w);
        return w;
    }
    QListWidget *lines() const { return control<QListWidget>("lines", window->checkWindow()); }
    QString state() const { return control<QLabel>("state", window->checkWindow())->text(); }
    QString path() const { return dir->filePath(QStringLiteral("ZRV32.dll")); }
    std::vector<std::size_t> signings() const
    {
        const std::lock_guard lock(games.game->mutex);
        return games.game->signings;
    }

    std::unique_ptr<QTemporaryDir> dir;
    zrvtest::FakeServices services;
    zrvtest::FaultyFileSystem fs;
    FakeGames games;
    std::unique_ptr<frmTelefon> window;
};

void tst_CheckWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    games.game = std::make_shared<Game>();
    games.game->running = {{4242, "wine C:\\Games\\game.exe"}};
}

void tst_CheckWindow::cleanup()
{
    {
        // A check left hanging ends with the test, into a window that is gone.
        const std::lock_guard lock(games.game->mutex);
        games.game->hang = false;
        games.game->holdSigning = false;
    }
    games.game->released.notify_all();
    window.reset();
    dir.reset();
}

void tst_CheckWindow::start(const QByteArray &addresses)
{
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray contents = (addresses.isEmpty() ? kGames[0] : record("Alpha", addresses)) + kGames[1];
    QCOMPARE(f.write(contents), contents.size());
    f.close();
    window = std::make_unique<frmTelefon>(services, fs, path().toStdString(), &games);
    QVERIFY(window->Form_Load());
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void tst_CheckWindow::openCheck()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(window->checkWindow() && window->checkWindow()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window->checkWindow()));
    QCOMPARE(QApplication::focusWidget(), lines());
}

// A value and a broken chain in the game's words, a note as no address, each
// told by a mark and, to a screen reader, a word.
void tst_CheckWindow::showsEveryLine()
{
    start();
    openCheck();
    CheckWindow *check = window->checkWindow();
    QCOMPARE(check->windowTitle(), QStringLiteral("Check in game"));
    QCOMPARE(control<QLineEdit>("process", check)->accessibleName(), QStringLiteral("Game process"));
    QCOMPARE(control<QLineEdit>("process", check)->text(), QStringLiteral("4242"));
    QCOMPARE(lines()->accessibleName(), QStringLiteral("Address lines"));
    const QStringList rows = {
        QStringLiteral("\u2713 line 1: game.exe+10 credits: 0x1000 = 100"),
        QStringLiteral("\u2717 line 2: game.exe+20 -> 8 broken hp: step 2 reads 0x7f3a10 (not mapped)"),
        QStringLiteral("\u2013 line 3: keep the key: not an address"),
    };
    QTRY_COMPARE_WITH_TIMEOUT(itemTexts(lines()), rows, 1500);
    const QStringList spoken = {
        QStringLiteral("holds, line 1: game.exe+10 credits: 0x1000 = 100"),
        QStringLiteral("broken, line 2: game.exe+20 -> 8 broken hp: step 2 reads 0x7f3a10 (not mapped)"),
        QStringLiteral("line 3: keep the key: not an address"),
    };
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(lines());
    QVERIFY(list);
    QStringList heard;
    for (int i = 0; i < list->childCount(); ++i)
        heard << list->child(i)->text(QAccessible::Name);
    QCOMPARE(heard, spoken);
    QCOMPARE(games.game->opened, std::vector<std::uint32_t>{4242});
    // The rows are read with the keyboard, from the first.
    QTest::keyClick(lines(), Qt::Key_Down);
    QCOMPARE(lines()->currentRow(), 1);
    // Ctrl+C copies them all, whichever is current.
    QApplication::clipboard()->clear();
    QTest::keyClick(lines(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), rows.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void tst_CheckWindow::valueChangesAppear()
{
    start();
    openCheck();
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(0)->text(), QStringLiteral("\u2713 line 1: game.exe+10 credits: 0x1000 = 100"), 1500);
    games.game->value = 250;
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(0)->text(), QStringLiteral("\u2713 line 1: game.exe+10 credits: 0x1000 = 250"), 1500);
    QCOMPARE(lines()->item(0)->data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("holds, line 1: game.exe+10 credits: 0x1000 = 250"));
    QCOMPARE(lines()->item(1)->data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("broken, line 2: game.exe+20 -> 8 broken hp: step 2 reads 0x7f3a10 (not mapped)"));
}

// A check that answers long after its tick fills the rows as soon as it
// ends, not at the next deadline.
void tst_CheckWindow::lateAnswerFillsTheRows()
{
    games.game->hang = true;
    start();
    openCheck();
    QTest::qWait(700);
    QCOMPARE(lines()->item(0)->text(), QStringLiteral("\u2013 line 1: game.exe+10 credits: not read"));
    {
        const std::lock_guard lock(games.game->mutex);
        games.game->hang = false;
    }
    games.game->released.notify_all();
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(0)->text(), QStringLiteral("\u2713 line 1: game.exe+10 credits: 0x1000 = 100"), 400);
}

// NEXT and NEW show the new game's lines; a line typed into the Addresses box
// gets its row, saved or not.
void tst_CheckWindow::followsTheNotebook_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("NEXT") << QByteArray("cmdNareden") << QString()
                          << QStringList{QStringLiteral("\u2713 line 1: game.exe+30 ammo: 0x1000 = 100")};
    QTest::newRow("NEW") << QByteArray("cmdNov") << QString() << QStringList();
    QTest::newRow("typed") << QByteArray() << QStringLiteral("\rgame.exe+40 -> 4 gold")
                           << QStringList{QStringLiteral("\u2713 line 1: game.exe+10 credits: 0x1000 = 100"),
                                          QStringLiteral("\u2717 line 2: game.exe+20 -> 8 broken hp: step 2 reads 0x7f3a10 (not mapped)"),
                                          QStringLiteral("\u2013 line 3: keep the key: not an address"),
                                          QStringLiteral("\u2713 line 4: game.exe+40 -> 4 gold: 0x1000 = 100")};
}

void tst_CheckWindow::followsTheNotebook()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    start();
    openCheck();
    QTRY_COMPARE_WITH_TIMEOUT(lines()->count(), 3, 1500);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    if (!button.isEmpty())
        QTest::mouseClick(control(button.constData()), Qt::LeftButton);
    if (!typed.isEmpty()) {
        auto *box = control<MemoBox>("txtKomentar");
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(box, typed);
    }
    QTRY_COMPARE_WITH_TIMEOUT(itemTexts(lines()), rows, 1000);
    QVERIFY(window->checkWindow()->isVisible());
    // The game of the same name is read on, not looked for and opened again.
    QCOMPARE(games.game->opened, std::vector<std::uint32_t>{4242});
}

// One process of the name is read at once; several are listed, to choose
// from with the keyboard; none is said, and a pid can be typed instead.
void tst_CheckWindow::findsTheGame_data()
{
    QTest::addColumn<QList<quint32>>("running");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("keys"); // "down" in the list, or a pid typed
    QTest::addColumn<quint32>("read");

    QTest::newRow("two, the second chosen")
        << QList<quint32>{4242, 4343}
        << QStringLiteral("2 running programs are named game.exe; choose one with Enter or type its process id.")
        << QStringList{QStringLiteral("4242  wine C:\\Games\\game.exe\\x1B[31m"),
                       QStringLiteral("4343  wine C:\\Games\\game.exe\\x1B[31m")}
        << QStringLiteral("down") << quint32(4343);
    QTest::newRow("none, a pid typed") << QList<quint32>{} << QStringLiteral("No running program is named game.exe.")
                                       << QStringList() << QStringLiteral("977") << quint32(977);
}

void tst_CheckWindow::findsTheGame()
{
    QFETCH(QList<quint32>, running);
    QFETCH(QString, said);
    QFETCH(QStringList, listed);
    QFETCH(QString, keys);
    QFETCH(quint32, read);
    games.game->running.clear();
    for (quint32 pid : running)
        games.game->running.push_back({pid, "wine C:\\Games\\game.exe\x1b[31m"});
    start();
    openCheck();
    CheckWindow *check = window->checkWindow();
    QCOMPARE(state(), said);
    auto *choices = control<QListWidget>("choices", check);
    QCOMPARE(choices->isVisible(), !listed.isEmpty());
    QCOMPARE(itemTexts(choices), listed);
    QVERIFY(games.game->opened.empty());
    QCOMPARE(lines()->item(0)->text(), QStringLiteral("\u2013 line 1: game.exe+10 credits: not read"));

    if (keys == QLatin1String("down")) {
        choices->setFocus();
        QTest::keyClick(choices, Qt::Key_Down);
        QTest::keyClick(choices, Qt::Key_Return);
    } else {
        auto *process = control<QLineEdit>("process", check);
        process->setFocus();
        QTest::keyClicks(process, keys);
        QTest::keyClick(process, Qt::Key_Return);
    }
    QCOMPARE(games.game->opened, std::vector<std::uint32_t>{read});
    QVERIFY(!choices->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(0)->text(), QStringLiteral("\u2713 line 1: game.exe+10 credits: 0x1000 = 100"), 1500);

    // The choice is kept: the window put away and opened again reads the same game.
    QTest::keyClick(check, Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(games.game->opened, std::vector<std::uint32_t>{read});
}

void tst_CheckWindow::refusalCanBeCopied()
{
    const std::string message = "The system does not let one program read another's memory (ptrace_scope is 1); "
                                "run: sudo sysctl kernel.yama.ptrace_scope=0";
    games.game->refusal = {message, true};
    start();
    openCheck();
    auto *refusal = control<QPlainTextEdit>("refusal", window->checkWindow());
    QVERIFY(refusal->isVisible());
    QVERIFY(refusal->isReadOnly());
    QCOMPARE(refusal->toPlainText(), QString::fromStdString(message));
    QCOMPARE(state(), QStringLiteral("The system does not let this program read process 4242."));
    refusal->setFocus();
    QTest::keyClick(refusal, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(refusal, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(message));
}

// An ended game is said so and no longer read; Look again finds it started anew.
void tst_CheckWindow::endedGameIsFoundAgain()
{
    start();
    openCheck();
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(0)->text(), QStringLiteral("\u2713 line 1: game.exe+10 credits: 0x1000 = 100"), 1500);
    games.game->gone = true;
    QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("Process 4242 has ended; \"Look again\" looks for the game again."), 1500);
    {
        const std::lock_guard lock(games.game->mutex);
        games.game->running = {{5151, "./game.exe"}};
    }
    games.game->gone = false;
    auto *lookAgain = control<QPushButton>("lookAgain", window->checkWindow());
    lookAgain->setFocus();
    QTest::keyClick(lookAgain, Qt::Key_Space);
    QCOMPARE(games.game->opened, (std::vector<std::uint32_t>{4242, 5151}));
    QCOMPARE(state(), QStringLiteral("Reading process 5151: ./game.exe."));
    QCOMPARE(control<QLineEdit>("process", window->checkWindow())->text(), QStringLiteral("5151"));
}

// While a read never returns, the notebook takes keys, the window still puts
// itself away, and the program ends and saves.
void tst_CheckWindow::hangingGameHoldsUpNothing()
{
    games.game->hang = true;
    start();
    openCheck();
    QTest::qWait(700);
    QTest::keyClick(window->checkWindow(), Qt::Key_Escape);
    QVERIFY(!window->checkWindow()->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *name = control<TextBox>("txtIme");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, " II");
    QCOMPARE(name->text(), QStringLiteral("Alpha II"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(window->checkWindow()->isVisible());
    QTest::mouseClick(control("cmdIzlez"), Qt::LeftButton);
    QVERIFY(!window->cursor().isOpen());
    QFile f(path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith(QByteArray::fromStdString(zrvtest::record("Alpha II", {}, {}, {})).left(30)));
}

// Ctrl+K typed in the Addresses box is the window's, not the box's: its text
// stays as it was.
void tst_CheckWindow::escapeReactivatesTheMainWindow()
{
    start();
    auto *box = control<MemoBox>("txtKomentar");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    openCheck();
    QCOMPARE(box->text(), QString::fromLatin1(kCredits + "\r\ngame.exe+20 -> 8 broken hp\r\nkeep the key"));
    CheckWindow *first = window->checkWindow();
    QTest::keyClick(first, Qt::Key_Escape);
    QVERIFY(!first->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCOMPARE(QApplication::activeWindow(), window.get());
    openCheck();
    QCOMPARE(window->checkWindow(), first);
}

void tst_CheckWindow::opensClearOfTheMainWindow_data()
{
    QTest::addColumn<QPointF>("at"); // where the main window is, from the screen's top-left (0) to its bottom-right (1)
    QTest::addColumn<int>("running"); // programs of the game's name
    QTest::newRow("top-left") << QPointF(0, 0) << 1;
    QTest::newRow("bottom-right") << QPointF(1, 1) << 1;
    QTest::newRow("top-right") << QPointF(1, 0) << 1;
    QTest::newRow("centre") << QPointF(0.5, 0.5) << 1;
    QTest::newRow("centre, two programs listed") << QPointF(0.5, 0.5) << 2;
}

// On a small screen too (the tests' is 800 by 600), the window fits beside
// the main window, smaller than it would be on a large one, and still shows
// every line of the game's addresses.
void tst_CheckWindow::opensClearOfTheMainWindow()
{
    QFETCH(QPointF, at);
    QFETCH(int, running);
    if (running > 1)
        games.game->running.push_back({4343, "wine C:\\Games\\game.exe -windowed"});
    start();
    const QRect screen = window->screen()->availableGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(screen.left() + int(at.x() * (screen.width() - size.width())),
                 screen.top() + int(at.y() * (screen.height() - size.height())));
    QVERIFY(screen.contains(window->frameGeometry()));
    openCheck();
    CheckWindow *check = window->checkWindow();
    const QRect placed = check->frameGeometry();
    QVERIFY2(!placed.intersects(window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 over %5,%6 %7x%8")
                            .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                            .arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                            .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())));
    QVERIFY(screen.contains(placed));
    QTRY_COMPARE(lines()->count(), 3);
    for (int i = 0; i < lines()->count(); ++i)
        QVERIFY(lines()->viewport()->rect().contains(lines()->visualItemRect(lines()->item(i))));
}

// Sign, pressed by its mnemonic, by the mouse or by Space, signs the current
// row's line off the window's thread: the signed line takes its place in the
// Addresses box and is saved by NEXT, or the state line says why not and
// nothing changes (a line the game cannot sign, addresses that would no
// longer fit the box).
void tst_CheckWindow::signReplacesTheLine_data()
{
    QTest::addColumn<QByteArray>("addresses");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("press"); // "alt", "mouse" or "space"
    QTest::addColumn<QString>("said");
    QTest::addColumn<QByteArray>("after"); // the addresses saved by NEXT

    const QByteArray kept = kCredits + "\r\ngame.exe+20 -> 8 broken hp\r\nkeep the key";
    const QByteArray signedLine = QByteArray(FakeCheck::kSigned) + " -> 4 gold";
    QTest::newRow("signed by Alt+S") << kCredits + "\r\ngame.exe+40 -> 4 gold" << 1 << QStringLiteral("alt")
                                     << QStringLiteral("Line 2 signed: ") + QString::fromLatin1(signedLine)
                                     << kCredits + "\r\n" + signedLine;
    QTest::newRow("signed by the mouse") << kCredits << 0 << QStringLiteral("mouse")
                                         << QStringLiteral("Line 1 signed: \"game.exe\"[8B 05 ?? ?? ?? ??]@2 credits")
                                         << QByteArray(FakeCheck::kSigned) + " credits";
    const QByteArray noCode = "game.exe+50 nosign \x1b[2J";
    QTest::newRow("no code refers to it") << kept + "\r\n" + noCode << 3 << QStringLiteral("space")
                                          << QStringLiteral("Line 4 cannot be signed: no code refers to game.exe+50 nosign \\x1B[2J.")
                                          << kept + "\r\n" + noCode;
    // A box that is full, and 20 characters longer signed.
    const QByteArray full = kCredits + "\r\n" + QByteArray(100 - 2 - kCredits.size(), 'n');
    QTest::newRow("too long for the box")
        << full << 0 << QStringLiteral("alt")
        << QStringLiteral("Line 1 cannot be signed: the addresses with it signed would be 120 characters, more than the "
                          "100 the box holds.")
        << full;
}

void tst_CheckWindow::signReplacesTheLine()
{
    QFETCH(QByteArray, addresses);
    QFETCH(int, row);
    QFETCH(QString, press);
    QFETCH(QString, said);
    QFETCH(QByteArray, after);
    QVERIFY(addresses.size() <= 100);
    games.game->holdSigning = true;
    start(addresses);
    openCheck();
    auto *sign = control<QPushButton>("sign", window->checkWindow());
    QCOMPARE(sign->isVisible(), canSign());
    if (!canSign())
        QSKIP("this build cannot make signatures, and shows no Sign");
    QCOMPARE(sign->accessibleName(), QStringLiteral("Sign"));
    for (int i = 0; i < row; ++i)
        QTest::keyClick(lines(), Qt::Key_Down);
    QCOMPARE(lines()->currentRow(), row);
    QTRY_VERIFY_WITH_TIMEOUT(sign->isEnabled(), 1500);
    if (press == QLatin1String("alt")) {
        QTest::keyClick(lines(), Qt::Key_S, Qt::AltModifier);
    } else if (press == QLatin1String("mouse")) {
        QTest::mouseClick(sign, Qt::LeftButton);
    } else {
        QTest::keyClick(lines(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sign);
        QTest::keyClick(sign, Qt::Key_Space);
    }
    // Signing waits for the game, and the window goes on meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("Signing line %1...").arg(row + 1), 1000);
    QVERIFY(!sign->isEnabled());
    QCOMPARE(QApplication::focusWidget(), lines());
    QTRY_COMPARE_WITH_TIMEOUT(signings(), std::vector<std::size_t>{std::size_t(row) + 1}, 1000);
    {
        const std::lock_guard lock(games.game->mutex);
        games.game->holdSigning = false;
    }
    games.game->released.notify_all();
    QTRY_COMPARE_WITH_TIMEOUT(state(), said, 1500);
    QCOMPARE(control<MemoBox>("txtKomentar")->text(), QString::fromLatin1(after));

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(control("cmdNareden"), Qt::LeftButton);
    QFile f(path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().left(kGames[1].size()), record("Alpha", after));
}

// Sign is for a module line whose chain led to a value: not for a broken one,
// a note, a signature line, or a line typed since the last check.
void tst_CheckWindow::signIsForHoldingModuleLines_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("holding module line") << 0 << true;
    QTest::newRow("broken") << 1 << false;
    QTest::newRow("note") << 2 << false;
    QTest::newRow("signature line") << 3 << false;
}

void tst_CheckWindow::signIsForHoldingModuleLines()
{
    QFETCH(int, row);
    QFETCH(bool, enabled);
    start(kCredits + "\r\ngame.exe+20 broken\r\nnote\r\n\"game.exe\"[8B 05 ?? ?? ?? ??]@2 gold");
    openCheck();
    auto *sign = control<QPushButton>("sign", window->checkWindow());
    if (!canSign())
        QSKIP("this build cannot make signatures, and shows no Sign");
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(3)->text().left(1), QStringLiteral("\u2713"), 1500);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(lines(), Qt::Key_Down);
    QCOMPARE(sign->isEnabled(), enabled);
    QTest::keyClick(lines(), Qt::Key_S, Qt::AltModifier);
    QTest::qWait(300);
    QCOMPARE(signings().size(), std::size_t(enabled));

    // A line typed since is not read yet, and not signed: the game holds
    // back the check that would read it.
    {
        const std::lock_guard lock(games.game->mutex);
        games.game->hang = true;
    }
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *box = control<MemoBox>("txtKomentar");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(box, "\rgame.exe+6 new");
    QCOMPARE(lines()->count(), 5);
    QCOMPARE(lines()->item(4)->text(), QStringLiteral("\u2013 line 5: game.exe+6 new: not read"));
    window->checkWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window->checkWindow()));
    QTest::keyClick(lines(), Qt::Key_End);
    QCOMPARE(lines()->currentRow(), 4);
    QVERIFY(!sign->isEnabled());

    if (!enabled)
        return;
    // A line that held and then breaks, read in the same lines, is no longer signed.
    {
        const std::lock_guard lock(games.game->mutex);
        games.game->hang = false;
    }
    games.game->released.notify_all();
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(4)->text().left(1), QStringLiteral("\u2713"), 1500);
    QTest::keyClick(lines(), Qt::Key_Home);
    QVERIFY(sign->isEnabled());
    games.game->broke = true;
    QTRY_COMPARE_WITH_TIMEOUT(lines()->item(0)->text().left(1), QStringLiteral("\u2717"), 1500);
    QVERIFY(!sign->isEnabled());
}

// The system's reader over the tests' check target: the line signed reads the
// same value at the same address as the module line it was made from, and
// after the game's update, with the value elsewhere, still finds it.
void tst_CheckWindow::signedInTheRealGameFindsTheValueAfterTheUpdate()
{
#if !defined(ZRV_CHECK_TARGET) || !defined(ZRV_CHECK_TARGET_UPDATED)
    QSKIP("this build has no check target");
#else
    if (!canSign())
        QSKIP("this build cannot make signatures");
    // A version of the target, started: where its value is, and the line to it.
    struct Running {
        QProcess process;
        QString address;
        QString line;
    };
    const auto run = [](Running &target, const char *program) {
        target.process.start(QString::fromLocal8Bit(program), QStringList());
        QVERIFY2(target.process.waitForStarted(), qPrintable(target.process.errorString()));
        for (QByteArray read; read != "ready";) {
            if (!target.process.canReadLine())
                QVERIFY2(target.process.waitForReadyRead(5000), "the target wrote no line");
            read = target.process.readLine().trimmed();
            if (read.startsWith("data ")) {
                const QList<QByteArray> words = read.split(' ');
                target.address = QStringLiteral("0x") + QString::fromLatin1(words.at(1));
                target.line = QString::fromLatin1(read.mid(6 + words.at(1).size()));
            }
        }
        QVERIFY(!target.line.isEmpty());
    };
    const auto choose = [this](const Running &target) {
        // This target, whatever other programs of its name run.
        auto *process = control<QLineEdit>("process", window->checkWindow());
        process->setFocus();
        process->selectAll();
        QTest::keyClicks(process, QString::number(target.process.processId()));
        QTest::keyClick(process, Qt::Key_Return);
    };
    const auto end = [](Running &target) {
        target.process.closeWriteChannel();
        QVERIFY(target.process.waitForFinished(5000));
        QCOMPARE(target.process.exitCode(), 0);
    };
    const QString value = QStringLiteral(" = 100 (bytes 64000000, float 1.4e-43)");

    Running first;
    run(first, ZRV_CHECK_TARGET);
    if (QTest::currentTestFailed())
        return;
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(record("Target", first.line.toLatin1())) > 0);
    f.close();
    window = std::make_unique<frmTelefon>(services, fs, path().toStdString(), nullptr);
    QVERIFY(window->Form_Load());
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    openCheck();
    choose(first);
    QTRY_VERIFY_WITH_TIMEOUT(lines()->item(0)->text().endsWith(first.address + value), 3000);

    lines()->setFocus();
    QTest::keyClick(lines(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(state().startsWith(QStringLiteral("Line 1 signed: ")), 10000);
    const QString signedLine = control<MemoBox>("txtKomentar")->text();
    QCOMPARE(state(), QStringLiteral("Line 1 signed: ") + signedLine);
    QVERIFY2(signedLine.startsWith(first.line.left(first.line.indexOf(QLatin1Char('+'))) + QLatin1Char('[')),
             qPrintable(signedLine));
    QVERIFY(signedLine.endsWith(QStringLiteral(" data")));
    // Read again as a signature line: its pattern found, and the value where it was.
    QTRY_VERIFY_WITH_TIMEOUT(lines()->item(0)->text().endsWith(QStringLiteral("; ") + first.address + value), 3000);
    QVERIFY(lines()->item(0)->text().contains(QStringLiteral(": pattern at ")));
    end(first);

    // The game updated: its value elsewhere, which the signed line finds.
    Running second;
    run(second, ZRV_CHECK_TARGET_UPDATED);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(second.line != first.line, "the update did not move the value");
    choose(second);
    QTRY_VERIFY_WITH_TIMEOUT(lines()->item(0)->text().endsWith(QStringLiteral("; ") + second.address + value), 3000);
    QCOMPARE(lines()->item(0)->text().left(2), QStringLiteral("\u2713 "));
    end(second);
#endif
}

QTEST_MAIN(tst_CheckWindow)
#include "tst_checkwindow.moc"
