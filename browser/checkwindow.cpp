#include "checkwindow.h"

#include "accessibility.h"
#include "addressline.h"
#include "controls.h"
#include "escaping.h"
#include "zapis.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

namespace zrv {

// Twice a second: a value a player watches changes on screen as the game's does.
constexpr int kRefreshMilliseconds = 500;
// As much of a command line as zrvtool check --process lists.
constexpr std::size_t kShownCommandLine = 200;

// What a listed process holds besides its text.
constexpr int kPidRole = Qt::UserRole;
constexpr int kCommandLineRole = Qt::UserRole + 1;

// How long a tick waits for its check to end before it goes back to the
// event loop: reads that answer at once cost no wake-up of the window's thread.
constexpr auto kSpin = std::chrono::microseconds(200);

// What the threads that read for the window (a check's worker, a signing)
// find it by: they hand it their results while it lives, nobody once it is
// gone. A check's end is posted only when the window went back to its event
// loop without the rows.
struct CheckWindow::Relay {
    std::mutex mutex;
    CheckWindow *window = nullptr; // under mutex
    std::atomic<bool> wanted{false};

    // call(window), on the window's thread, when the window still lives.
    template<class Call>
    void post(Call call)
    {
        const std::lock_guard lock(mutex);
        if (CheckWindow *to = window)
            QMetaObject::invokeMethod(to, [to, call = std::move(call)]() mutable { call(to); }, Qt::QueuedConnection);
    }

    void ended() noexcept
    {
        // Against the window's fence after it sets wanted: either it sees the
        // check ended, or this sees it wanted.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!wanted.exchange(false, std::memory_order_acq_rel))
            return;
        post([](CheckWindow *window) { window->collect(); });
    }
};

namespace {

std::atomic<int> checksRunning{0};

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The words of a line no check reads, as the tool would put them.
std::string lineWords(std::size_t number, const std::string &line, const char *what)
{
    std::string words = "line " + std::to_string(number) + ": ";
    if (!line.empty())
        words += escapedText(line, true) + ": ";
    return words + what;
}

} // namespace

CheckWindow::CheckWindow(GameCheckOpener &games)
    : BesideWindow()
    , m_games(games)
    , m_relay(std::make_shared<Relay>())
{
    // Create.
    m_processCaption = makeLabel(QStringLiteral("Game process:"), this);
    m_process = new QLineEdit(this);
    m_lookAgain = new QPushButton(QStringLiteral("Look again"), this);
    m_state = makeLabel(QString(), this);
    m_choices = new QListWidget(this);
    m_refusal = new QPlainTextEdit(this);
    m_linesCaption = makeLabel(QStringLiteral("Address lines:"), this);
    m_lines = new QListWidget(this);
    m_sign = new QPushButton(QStringLiteral("&Sign"), this);
    m_timer = new QTimer(this);
    m_pollTimer = new QTimer(this);
    auto *copy = new QAction(m_lines);

    // Configure.
    setWindowTitle(QStringLiteral("Check in game"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setResolveMask(QFont::AllPropertiesResolved);
    setFont(font);
    m_process->setObjectName(QStringLiteral("process"));
    m_lookAgain->setObjectName(QStringLiteral("lookAgain"));
    m_state->setObjectName(QStringLiteral("state"));
    m_choices->setObjectName(QStringLiteral("choices"));
    m_refusal->setObjectName(QStringLiteral("refusal"));
    m_lines->setObjectName(QStringLiteral("lines"));
    m_sign->setObjectName(QStringLiteral("sign"));

    // A pid is what is typed; a name is looked for from the game's addresses.
    m_process->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,10}")), m_process));
    m_process->setPlaceholderText(QStringLiteral("process id"));
    m_state->setWordWrap(true);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_choices->setAccessibleName(QStringLiteral("Running programs"));
    m_choices->setVisible(false);
    m_refusal->setReadOnly(true);
    m_refusal->setAccessibleName(QStringLiteral("Why the game cannot be read"));
    m_refusal->setVisible(false);
    const QFontMetrics metrics(font);
    m_refusal->setFixedHeight(metrics.lineSpacing() * 4);
    // Made smaller than sizeHint's room only to fit beside the main window on
    // a small screen; a line too long for it is scrolled to.
    m_lines->setMinimumSize(metrics.averageCharWidth() * 50, metrics.lineSpacing() * 4);
    m_lines->setSelectionMode(QAbstractItemView::SingleSelection);
    m_timer->setObjectName(QStringLiteral("refreshTimer"));
    m_timer->setInterval(kRefreshMilliseconds);
    m_pollTimer->setSingleShot(true);
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    // The whole list, not the list's own copy of the current row: what is read
    // is pasted as a whole into a note or a message.
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    m_lines->addAction(copy);
    m_sign->setAccessibleName(QStringLiteral("Sign"));
    m_sign->setAccessibleDescription(
        QStringLiteral("Makes the current line a signature line, which finds its value after the game is updated"));
    m_sign->setEnabled(false);
    // A build without the signature maker has nothing to offer here.
    m_sign->setVisible(canSign());

    auto *layout = new QGridLayout(this);
    layout->addWidget(m_processCaption, 0, 0);
    layout->addWidget(m_process, 0, 1);
    layout->addWidget(m_lookAgain, 0, 2);
    layout->addWidget(m_state, 1, 0, 1, 3);
    layout->addWidget(m_choices, 2, 0, 1, 3);
    layout->addWidget(m_refusal, 3, 0, 1, 3);
    layout->addWidget(m_linesCaption, 4, 0, 1, 3);
    layout->addWidget(m_lines, 5, 0, 1, 3);
    layout->addWidget(m_sign, 6, 0, Qt::AlignLeft);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(5, 1);

    setAccessibleRole(this, WindowRole::Dialog);
    nameAfterLabel(m_processCaption, m_process);
    nameAfterLabel(m_linesCaption, m_lines);
    chainTabOrder({m_process, m_lookAgain, m_choices, m_refusal, m_lines, m_sign});
    m_relay->window = this;

    // Connect.
    connect(m_process, &QLineEdit::returnPressed, this, &CheckWindow::chooseTyped);
    connect(m_lookAgain, &QPushButton::clicked, this, &CheckWindow::lookAgain);
    connect(m_choices, &QListWidget::itemActivated, this, &CheckWindow::chooseListed);
    connect(m_timer, &QTimer::timeout, this, &CheckWindow::refresh);
    connect(m_pollTimer, &QTimer::timeout, this, &CheckWindow::collect);
    connect(copy, &QAction::triggered, this, &CheckWindow::copyRows);
    connect(m_lines, &QListWidget::currentRowChanged, this, &CheckWindow::updateSign);
    connect(m_sign, &QPushButton::clicked, this, &CheckWindow::signCurrentLine);
}

CheckWindow::~CheckWindow()
{
    {
        const std::lock_guard lock(m_relay->mutex);
        m_relay->window = nullptr;
    }
    // A check under way is let go, not waited for: the engine counts a worker
    // it leaves in a read.
    if (m_inFlight)
        --checksRunning;
}

QSize CheckWindow::sizeHint() const
{
    // Room for a line of the box with its address, value, bytes and float,
    // and for eight of them.
    const QFontMetrics metrics(font());
    const QSize wanted(metrics.averageCharWidth() * 110, metrics.lineSpacing() * 8);
    const QSize lines = m_lines->sizeHint();
    return BesideWindow::sizeHint()
           + QSize(std::max(0, wanted.width() - lines.width()), std::max(0, wanted.height() - lines.height()));
}

bool CheckWindow::checksLeftRunning()
{
    return checksRunning > 0;
}

void CheckWindow::openOver(QWidget *mainWindow)
{
    showBeside(mainWindow);
    m_lines->setFocus(Qt::OtherFocusReason);
    if (m_lines->currentRow() < 0 && m_lines->count() > 0)
        m_lines->setCurrentRow(0);
}

void CheckWindow::setAddresses(const QString &addresses)
{
    const QByteArray utf8 = addresses.toUtf8();
    m_addresses.assign(utf8.constData(), std::size_t(utf8.size()));
    const std::optional<std::string> module = firstModule(m_addresses);
    if (module != m_module) {
        m_module = module;
        if (m_module)
            lookAgain();
    }
    showRows();
    refresh();
}

void CheckWindow::lookAgain()
{
    m_choices->clear();
    m_choices->setVisible(false);
    if (!m_module) {
        stopReading();
        setState(QStringLiteral("No address line of this game starts in a module; type the game's process id."));
        return;
    }
    const ProcessSearch search = m_games.processesNamed(*m_module);
    if (!search.error.empty() && search.found.empty()) {
        stopReading();
        setState(fromUtf8(shown(search.error, kMessageBytes)));
        return;
    }
    const auto kept = m_chosen.find(*m_module);
    for (const ProcessFound &found : search.found) {
        if (kept != m_chosen.end() && found.pid == kept->second) {
            choose(found.pid, found.commandLine);
            return;
        }
    }
    if (search.found.size() == 1) {
        choose(search.found.front().pid, search.found.front().commandLine);
        return;
    }
    stopReading();
    if (search.found.empty()) {
        setState(QStringLiteral("No running program is named %1.").arg(fromUtf8(shown(*m_module))));
        return;
    }
    for (const ProcessFound &found : search.found) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1  %2").arg(found.pid).arg(fromUtf8(shown(found.commandLine, kShownCommandLine))), m_choices);
        item->setData(kPidRole, QVariant::fromValue(found.pid));
        item->setData(kCommandLineRole, fromUtf8(found.commandLine));
    }
    m_choices->setVisible(true);
    m_choices->setCurrentRow(0);
    setState(QStringLiteral("%1 running programs are named %2; choose one with Enter or type its process id.")
                 .arg(search.found.size())
                 .arg(fromUtf8(shown(*m_module))));
}

void CheckWindow::chooseTyped()
{
    bool number = false;
    const qulonglong pid = m_process->text().toULongLong(&number);
    if (!number || pid == 0 || pid > 0xFFFFFFFFu) {
        setState(QStringLiteral("A process id is a number from 1 to 4294967295."));
        return;
    }
    m_choices->setVisible(false);
    choose(std::uint32_t(pid), std::string());
}

void CheckWindow::chooseListed(QListWidgetItem *item)
{
    m_choices->setVisible(false);
    choose(item->data(kPidRole).value<std::uint32_t>(), item->data(kCommandLineRole).toString().toStdString());
}

void CheckWindow::choose(std::uint32_t pid, const std::string &commandLine)
{
    stopReading();
    m_process->setText(QString::number(pid));
    GameOpening opening = m_games.open(pid);
    if (!opening.check) {
        const QString message = fromUtf8(shown(opening.error.message, kMessageBytes));
        if (opening.error.refused) {
            // Whole and copyable: it says which rule forbids the read and how to lift it.
            m_refusal->setPlainText(message);
            m_refusal->setVisible(true);
            setState(QStringLiteral("The system does not let this program read process %1.").arg(pid));
        } else {
            setState(message);
        }
        return;
    }
    m_check = std::move(opening.check);
    m_pid = pid;
    if (m_module)
        m_chosen[*m_module] = pid;
    setState(commandLine.empty() ? QStringLiteral("Reading process %1.").arg(pid)
                                 : QStringLiteral("Reading process %1: %2.")
                                       .arg(pid)
                                       .arg(fromUtf8(shown(commandLine, kShownCommandLine))));
    refresh();
}

void CheckWindow::stopReading()
{
    if (m_inFlight) {
        m_inFlight = false;
        --checksRunning;
        m_pollTimer->stop();
        m_relay->wanted.store(false);
    }
    m_check.reset();
    m_preparedAddresses.reset();
    m_checked = {};
    m_checkedAddresses.clear();
    m_refusal->clear();
    m_refusal->setVisible(false);
    showRows();
}

void CheckWindow::refresh()
{
    if (!m_check || m_inFlight || !isVisible())
        return;
    try {
        if (m_preparedAddresses != m_addresses) {
            m_check->setAddresses(m_addresses);
            m_preparedAddresses = m_addresses;
        }
        m_check->start([relay = m_relay] { relay->ended(); });
    } catch (const std::exception &error) {
        cannotCheck(error);
        return;
    }
    m_inFlight = true;
    ++checksRunning;
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
        if (std::optional<CheckRows> rows = m_check->poll()) {
            m_inFlight = false;
            --checksRunning;
            showChecked(std::move(*rows), *m_preparedAddresses);
            return;
        }
        cpuRelax();
    } while (std::chrono::steady_clock::now() < until);
    awaitRows();
}

void CheckWindow::awaitRows()
{
    m_relay->wanted.store(true, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    collect();
}

void CheckWindow::collect()
{
    if (!m_inFlight)
        return;
    std::optional<CheckRows> rows;
    try {
        rows = m_check->poll();
    } catch (const std::exception &error) {
        m_inFlight = false;
        --checksRunning;
        cannotCheck(error);
        return;
    }
    if (!rows) {
        if (!m_relay->wanted.load())
            return awaitRows();
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_check->pollBy() - std::chrono::steady_clock::now());
        m_pollTimer->start(int(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
        return;
    }
    m_inFlight = false;
    --checksRunning;
    m_pollTimer->stop();
    m_relay->wanted.store(false);
    showChecked(std::move(*rows), *m_preparedAddresses);
}

void CheckWindow::cannotCheck(const std::exception &error)
{
    setState(QStringLiteral("The game cannot be read: no thread could be started to read it (%1).")
                 .arg(fromUtf8(shown(error.what()))));
}

void CheckWindow::showChecked(CheckRows rows, const std::string &addresses)
{
    // The same lines read again: only the rows whose words changed are set.
    bool same = addresses == m_addresses && addresses == m_checkedAddresses && rows.rows.size() == m_checked.rows.size();
    for (std::size_t k = 0; same && k < rows.rows.size(); ++k)
        same = rows.rows[k].line == m_checked.rows[k].line && rows.rows[k].line <= std::size_t(m_lines->count());
    if (same) {
        const std::vector<CheckRow> before = std::exchange(m_checked.rows, std::move(rows.rows));
        m_checked.gone = rows.gone;
        for (std::size_t k = 0; k < m_checked.rows.size(); ++k) {
            const CheckRow &row = m_checked.rows[k];
            if (row.text != before[k].text || row.holds != before[k].holds)
                setRow(m_lines->item(int(row.line - 1)), &row, row.line, std::string());
        }
    } else {
        m_checked = std::move(rows);
        m_checkedAddresses = addresses;
    }
    if (m_checked.gone) {
        m_check.reset();
        m_preparedAddresses.reset();
        setState(QStringLiteral("Process %1 has ended; \"Look again\" looks for the game again.").arg(m_pid));
    }
    if (same)
        updateSign(); // a line may hold now, or no longer
    else
        showRows();
    emit rowsRead();
    if (m_checkedAddresses != m_addresses)
        refresh();
}

void CheckWindow::showRows()
{
    const std::vector<std::string> lines = addressLines(m_addresses);
    const std::vector<std::string> checked = addressLines(m_checkedAddresses);
    while (m_lines->count() > int(lines.size()))
        delete m_lines->takeItem(m_lines->count() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const CheckRow *row = nullptr;
        // Rows of the same line as it was checked; a line typed since waits for the next check.
        if (i < checked.size() && checked[i] == lines[i]) {
            for (const CheckRow &r : m_checked.rows)
                if (r.line == number)
                    row = &r;
        }
        if (int(i) >= m_lines->count())
            m_lines->addItem(new QListWidgetItem);
        setRow(m_lines->item(int(i)), row, number, lines[i]);
    }
    updateSign();
}

void CheckWindow::setRow(QListWidgetItem *item, const CheckRow *row, std::size_t number, const std::string &line)
{
    QString mark, word, words;
    if (row) {
        mark = row->holds ? QStringLiteral("\u2713") : QStringLiteral("\u2717");
        word = row->holds ? QStringLiteral("holds") : QStringLiteral("broken");
        words = fromUtf8(row->text);
    } else {
        const bool address = startsWithAddress(line);
        mark = QStringLiteral("\u2013");
        word = address ? QStringLiteral("not read") : QStringLiteral("not an address");
        words = fromUtf8(lineWords(number, line, address ? "not read" : "not an address"));
    }
    const QString shownText = mark + QLatin1Char(' ') + words;
    if (item->text() != shownText) {
        item->setText(shownText);
        item->setToolTip(shownText);
        item->setData(Qt::AccessibleTextRole, row ? word + QStringLiteral(", ") + words : words);
    }
}

void CheckWindow::setState(const QString &state)
{
    m_state->setText(state);
    m_state->setAccessibleName(state);
}

void CheckWindow::copyRows()
{
    QString text;
    for (int i = 0; i < m_lines->count(); ++i)
        text += m_lines->item(i)->text() + QLatin1Char('\n');
    QGuiApplication::clipboard()->setText(text);
}

std::optional<std::string> CheckWindow::signableLine(int index) const
{
    if (!m_check || index < 0 || m_addresses.empty() || m_checkedAddresses.empty())
        return std::nullopt;
    const std::vector<std::string> lines = splitLines(m_addresses);
    const std::vector<std::string> checked = splitLines(m_checkedAddresses);
    const std::size_t i = std::size_t(index);
    if (i >= lines.size() || i >= checked.size() || checked[i] != lines[i])
        return std::nullopt;
    const std::optional<AddressLine> line = parseAddressLine(lines[i]);
    if (!line || !std::holds_alternative<ModuleBase>(line->base))
        return std::nullopt;
    for (const CheckRow &row : m_checked.rows)
        if (row.line == i + 1 && row.holds)
            return lines[i];
    return std::nullopt;
}

void CheckWindow::updateSign()
{
    const bool enabled = !m_signing && signableLine(m_lines->currentRow()).has_value();
    // Focus left on a button that goes grey would pass to the next control,
    // the process box, where a key meant for the lines would change the game.
    if (!enabled && m_sign->hasFocus())
        m_lines->setFocus(Qt::OtherFocusReason);
    m_sign->setEnabled(enabled);
}

void CheckWindow::signCurrentLine()
{
    const int index = m_lines->currentRow();
    const std::optional<std::string> was = signableLine(index);
    if (m_signing || !was)
        return;
    const std::size_t number = std::size_t(index) + 1;
    ++checksRunning;
    try {
        std::thread([relay = m_relay, check = m_check, addresses = m_addresses, number, was = *was]() mutable {
            Signing signing = check->sign(addresses, number);
            const std::weak_ptr<GameCheck> signedIn = check;
            relay->post([signedIn, number, was = std::move(was), signing = std::move(signing)](CheckWindow *window) mutable {
                window->showSigned(signedIn, number, was, std::move(signing));
            });
            // What the signing holds is let go before it counts as ended.
            check.reset();
            --checksRunning;
        }).detach();
    } catch (const std::system_error &error) {
        --checksRunning;
        setState(QStringLiteral("Line %1 cannot be signed: no thread could be started to sign it (%2).")
                     .arg(number)
                     .arg(fromUtf8(shown(error.what()))));
        return;
    }
    m_signing = true;
    // The focus stays with the rows, whose state line tells how it went.
    if (m_sign->hasFocus())
        m_lines->setFocus(Qt::OtherFocusReason);
    updateSign();
    setState(QStringLiteral("Signing line %1...").arg(number));
}

void CheckWindow::showSigned(const std::weak_ptr<GameCheck> &check, std::size_t line, const std::string &was,
                             Signing signing)
{
    m_signing = false;
    updateSign();
    // A game given up since says so itself.
    if (check.lock() != m_check)
        return;
    if (signing.signedLines.empty()) {
        const std::string reason = signing.notSigned.empty() ? "it was not signed" : signing.notSigned.front().reason;
        setState(QStringLiteral("Line %1 cannot be signed: %2.").arg(line).arg(fromUtf8(shown(reason, kMessageBytes))));
        return;
    }
    // The addresses as the box holds them now, which may have been typed in
    // since; while the window was put away they were not followed.
    std::vector<std::string> lines = addressLines(m_addresses);
    if (!isVisible()) {
        setState(QStringLiteral("Line %1 is left as it is: the window was put away while it was signed.").arg(line));
        return;
    }
    if (line > lines.size() || lines[line - 1] != was) {
        setState(QStringLiteral("Line %1 changed while it was signed; it is left as it is.").arg(line));
        return;
    }
    const std::string &signedLine = signing.lines.at(line - 1);
    lines[line - 1] = signedLine;
    const std::size_t length = characters(joinLines(lines));
    const std::size_t width = fieldInfo(Field::Komentar).width;
    if (length > width) {
        setState(QStringLiteral("Line %1 cannot be signed: the addresses with it signed would be %2 characters, more "
                                "than the %3 the box holds.")
                     .arg(line)
                     .arg(length)
                     .arg(width));
        return;
    }
    emit lineSigned(int(line), fromUtf8(was), fromUtf8(signedLine));
    setState(QStringLiteral("Line %1 signed: %2").arg(line).arg(fromUtf8(shown(signedLine, kMessageBytes))));
}

void CheckWindow::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void CheckWindow::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace zrv
