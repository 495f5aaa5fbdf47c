#include "programend.h"

#include "fileerror.h"

#include <QApplication>
#include <QEvent>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zrv {

namespace {

ProgramEnd *g_live = nullptr;
bool g_atExitRegistered = false;

#ifndef _WIN32
int g_pipe[2] = {-1, -1};

struct EndingSignal {
    int number;
    const char *name;
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}};

// What each signal did before, given back when the program end is gone.
struct sigaction g_before[std::size(kEndingSignals)];
struct sigaction g_beforeSizeLimit;

const char *signalName(int number)
{
    for (const EndingSignal &s : kEndingSignals) {
        if (s.number == number)
            return s.name;
    }
    return "a signal";
}

// Only what is safe in a handler: one write, errno kept for the code it interrupted.
extern "C" void onEndingSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void warn(const char *what)
{
    std::fprintf(stderr, "zorvantic: %s: %s; the program ends at once on that signal\n", what, std::strerror(errno));
}
#endif

} // namespace

ProgramEnd::ProgramEnd(Save save, QObject *parent)
    : QObject(parent)
    , m_save(std::move(save))
{
#ifndef _WIN32
    // A limit on file sizes (ulimit -f) would end the program with SIGXFSZ in
    // the middle of a save; ignored, the write fails and is reported instead.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGXFSZ, &ignore, &g_beforeSizeLimit) != 0)
        warn("SIGXFSZ");
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        warn("no pipe for the ending signals");
    } else {
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            // A signal ignored from the start stays ignored: that is what
            // nohup, or a shell starting the program in the background, asked for.
            if (::sigaction(kEndingSignals[i].number, nullptr, &g_before[i]) != 0)
                warn(kEndingSignals[i].name);
            else if (g_before[i].sa_handler != SIG_IGN && ::sigaction(kEndingSignals[i].number, &action, nullptr) != 0)
                warn(kEndingSignals[i].name);
        }
    }
#endif

    QApplication::instance()->installEventFilter(this);

    g_live = this;
    // The display's platform plugin ends the program with exit() when its
    // connection breaks; whatever is on screen is saved on the way.
    if (!g_atExitRegistered && std::atexit(atExit) == 0)
        g_atExitRegistered = true;

    if (m_notifier)
        connect(m_notifier, &QSocketNotifier::activated, this, &ProgramEnd::readSignals);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &ProgramEnd::commitData);
}

ProgramEnd::~ProgramEnd()
{
    g_live = nullptr;
#ifndef _WIN32
    // Nothing reads the pipe any more: the signals do what they did before.
    if (m_notifier) {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i].number, &g_before[i], nullptr);
    }
    ::sigaction(SIGXFSZ, &g_beforeSizeLimit, nullptr);
#endif
}

void ProgramEnd::readSignals()
{
#ifndef _WIN32
    unsigned char byte = 0;
    ssize_t got = 0;
    int number = 0;
    while ((got = ::read(g_pipe[0], &byte, 1)) == 1)
        number = byte;
    if (number == 0 || m_ended)
        return;
    m_ended = true;
    saveAndClose(std::string("ended by ") + signalName(number));
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        window->hide();
    QCoreApplication::exit(m_status);
#endif
}

// The session manager asks every program to save before the session ends;
// the file stays open, as the end may yet be called off.
void ProgramEnd::commitData(QSessionManager &)
{
    if (m_ended)
        return;
    if (const auto failure = m_save(false).failure)
        report("asked to save by the session manager", *failure);
}

bool ProgramEnd::eventFilter(QObject *watched, QEvent *event)
{
    // The end of the session, and any other end of the whole application,
    // arrives as a Quit event, and the windows are then closed one by one:
    // the record is saved here, so that the main window lets itself be
    // closed rather than calling the end off.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !m_ended) {
        m_ended = true;
        saveAndClose("asked to quit");
    }
    return QObject::eventFilter(watched, event);
}

bool ProgramEnd::saveAndClose(const std::string &cause)
{
    const Saved saved = m_save(true);
    if (saved.notice) {
        std::fprintf(stderr, "zorvantic: %s; %s\n", cause.c_str(), oneLine(*saved.notice).c_str());
        std::fflush(stderr);
    }
    if (saved.failure) {
        report(cause, *saved.failure);
        return false;
    }
    return true;
}

void ProgramEnd::report(const std::string &cause, const std::string &failure)
{
    m_status = kSaveFailedStatus;
    std::fprintf(stderr, "zorvantic: %s; the record on screen could not be saved: %s\n", cause.c_str(),
                 oneLine(failure).c_str());
    std::fflush(stderr);
}

void ProgramEnd::atExit()
{
    ProgramEnd *live = g_live;
    if (!live || live->m_ended)
        return;
    g_live = nullptr;
    live->m_ended = true;
    if (!live->saveAndClose("the display was lost"))
        std::_Exit(kSaveFailedStatus);
}

} // namespace zrv
