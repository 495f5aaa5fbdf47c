// Ctrl+K in the main window, driven by keys as the user drives it, over a
// fake game: the rows the Check in game window shows and how they follow the
// game's values, the notebook and the processes that run, and that a game
// that never answers holds up neither window.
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
    bool hang = false; // checks wait until it is cleared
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
            if (line.find("broken") != std::string::npos)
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

private:
    void start();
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
    }
    games.game->released.notify_all();
    window.reset();
    dir.reset();
}

void tst_CheckWindow::start()
{
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray contents = kGames[0] + kGames[1];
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

QTEST_MAIN(tst_CheckWindow)
#include "tst_checkwindow.moc"
