// What the user feels on NEXT: from the click on the button to the next record
// painted on the screen, in the real main window against a bare Qt window that
// shows the same things the same way, measured side by side in one run, in
// random interleaved order, on the X display given by DISPLAY (bench/run
// starts an Xvfb for it).
//
// Both windows are in this process, on the same screen, in Qt's Fusion style
// and the program's font, on data files of their own with the same 64
// distinct records. Each timed click is a real one: the pointer rests on the
// side's NEXT button and the XTest extension presses and releases its first
// button, so the click comes back from the X server to Qt as a user's does
// (through Qt's event reader, the mouse event handling, the button's press
// and release). The clock stops once the three boxes a move changes (the
// name, the addresses and the counter) have each been painted, the window's
// backing store flushed with them, and a round trip to the server on Qt's own
// connection has come back, so that the pixels have reached the server.
//
//   Main window: the unchanged frmTelefon on the real POSIX data file, as the
//   program runs it. NEXT saves the record on screen (the four boxes read, the
//   record encoded, one pwrite and an fdatasync, and the save journal's
//   writes and flushes when the record straddles a 4096-byte page), reads the
//   next one (one pread), decodes it into the four boxes (two of them hidden)
//   through their gates, sets the counter in its fitted font, and gives the
//   name box the focus.
//   Bare window: a QWidget of the same size holding a QPushButton where NEXT
//   is, two visible and two hidden boxes of the same kinds at the same places
//   (QLineEdit for the name and the hidden description and value,
//   QPlainTextEdit with the same wrapping, scroll bars and margin for the
//   addresses) and a QLabel where the counter is. Its click does the least
//   file work a move needs, a pwrite of the 175 bytes it last read where it
//   read them, an fdatasync and a pread of the next 175, then sets each
//   field's Latin-1 text, its trailing blanks cut, into its box, the counter
//   text into the label, and gives the name box the focus.
//
// Each repetition is one timed click, so that the figure is the median of
// single clicks: on a loaded machine a click now and then waits for the CPU,
// and that click weighs no more than any other. Outside the timed part: the
// pointer is put on the side's NEXT and its window made active, a click
// follows a click on the same window (when the last one was on the other
// window, this one is clicked once first), the walk goes back to record 1
// before it reaches the last record, so every timed click is an ordinary move
// and the "End of Database" message box never comes, and after each click
// whatever Qt still has to do is let run. The caret does not blink and two
// clicks never make a double click, so no timer paints and every click takes
// the same path. The program's message boxes go to the benchmarks' quiet
// services instead: one on screen would stop the run, and any message fails
// the benchmark. The one move in 23 whose record straddles a page, and so
// also writes the save journal, is in the run but not in the median.
#include "moves.h"
#include "ratioreport.h"

#include "scratchdir.h"

#include "defaultfont.h"
#include "frmtelefon.h"
#include "nativefilesystem.h"
#include "zapis.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 64;
// Timed clicks on each window, one a repetition.
constexpr int kClicks = 501;
constexpr int kWarmUpClicks = 8;
constexpr int kGiveUpMs = 5000;

[[noreturn]] void failSystem(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

QString fieldText(int record, zrv::Field field)
{
    switch (field) {
    case zrv::Field::Ime: return QStringLiteral("Quake Arena %1").arg(record);
    case zrv::Field::Adresa: return QStringLiteral("Level %1 of the campaign").arg(record);
    case zrv::Field::Telefon: return QString::number(record * 25);
    case zrv::Field::Komentar: return QStringLiteral("0x0040A1C8 health %1\r\n0x0040B2F0 ammo").arg(record);
    }
    return {};
}

// kRecords records, each one different in each field, written and flushed to disk.
void writeDistinctRecords(const std::string &name)
{
    std::vector<std::byte> bytes;
    for (int n = 1; n <= kRecords; ++n) {
        zrv::Zapis record;
        for (const zrv::FieldInfo &f : zrv::kFields) {
            const QString text = fieldText(n, f.field);
            record.assign(f.field, {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())});
        }
        const auto encoded = record.toBytes();
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        failSystem("open " + name);
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        failSystem("write " + name);
    }
    if (::close(fd) != 0)
        failSystem("close " + name);
}

// A round trip on Qt's own connection: every request Qt sent before it,
// the last paint's among them, has been carried out by the server.
void roundTrip()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        throw std::runtime_error("Qt is not on X11: run with QT_QPA_PLATFORM=xcb");
    xcb_connection_t *connection = x11->connection();
    xcb_generic_error_t *error = nullptr;
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), &error);
    std::free(error);
    if (!reply)
        throw std::runtime_error("the X server did not answer");
    std::free(reply);
}

// Runs Qt's events until done() holds, waiting for them as the program's own event loop does.
void runEventsUntil(const std::function<bool()> &done, const char *what)
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.start(kGiveUpMs);
    while (!done()) {
        if (!giveUp.isActive())
            throw std::runtime_error(std::string("waited in vain for ") + what);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Lets Qt finish whatever a click left it to do, unmeasured.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        roundTrip();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The pointer, driven through the XTest extension on a connection of its own.
class Pointer {
public:
    Pointer() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no X display: set DISPLAY, or run bench/run");
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            throw std::runtime_error("the X server has no XTest extension");
        }
    }
    ~Pointer() { XCloseDisplay(m_display); }
    Pointer(const Pointer &) = delete;
    Pointer &operator=(const Pointer &) = delete;

    void moveTo(QPoint global)
    {
        if (!XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime) || !XSync(m_display, False))
            throw std::runtime_error("XTest could not move the pointer");
    }
    // Sent, not waited for: the clock runs from here to the paint.
    void click()
    {
        if (!XTestFakeButtonEvent(m_display, Button1, True, CurrentTime)
            || !XTestFakeButtonEvent(m_display, Button1, False, CurrentTime) || !XFlush(m_display))
            throw std::runtime_error("XTest could not click");
    }

private:
    ::Display *m_display;
};

// Counts the paints of the boxes a move changes.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::vector<QWidget *> boxes) : m_boxes(std::move(boxes)), m_painted(m_boxes.size(), false)
    {
        for (QWidget *box : m_boxes)
            box->installEventFilter(this);
    }
    void reset() { m_painted.assign(m_boxes.size(), false); }
    bool allPainted() const
    {
        for (bool painted : m_painted) {
            if (!painted)
                return false;
        }
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (std::size_t i = 0; i < m_boxes.size(); ++i) {
                if (m_boxes[i] == watched)
                    m_painted[i] = true;
            }
        }
        return false;
    }

private:
    std::vector<QWidget *> m_boxes;
    std::vector<bool> m_painted;
};

template <typename T>
T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("the main window has no ") + name);
    return found;
}

// The bare window: see the top of the file.
class BareWindow : public QWidget {
public:
    BareWindow(QWidget &model, const std::string &fileName)
        : m_fd(::open(fileName.c_str(), O_RDWR | O_CLOEXEC))
        , m_name(new QLineEdit(this))
        , m_description(new QLineEdit(this))
        , m_value(new QLineEdit(this))
        , m_addresses(new QPlainTextEdit(this))
        , m_next(new QPushButton(QStringLiteral("NEXT"), this))
        , m_counter(new QLabel(this))
    {
        if (m_fd < 0)
            failSystem("open " + fileName);
        setFont(model.font());
        resize(model.size());
        const auto place = [&](QWidget *box, const char *name) {
            box->setGeometry(child<QWidget>(&model, name)->geometry());
        };
        place(m_name, "txtIme");
        place(m_description, "txtAdresa");
        place(m_value, "txtTelefon");
        place(m_addresses, "txtKomentar");
        place(m_next, "cmdNareden");
        place(m_counter, "Label1");
        m_description->hide();
        m_value->hide();
        m_addresses->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_addresses->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_addresses->document()->setDocumentMargin(1);
        m_counter->setTextFormat(Qt::PlainText);
        m_counter->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        connect(m_next, &QPushButton::clicked, this, &BareWindow::next);
        rewind();
    }
    ~BareWindow() override { ::close(m_fd); }

    QPushButton *nextButton() const { return m_next; }
    std::vector<QWidget *> changedBoxes() const { return {m_name, m_addresses->viewport(), m_counter}; }
    int current() const { return m_current; }
    // A failed system call's text; the benchmark ends on it.
    const std::string &failure() const { return m_failure; }

    void rewind()
    {
        if (::pread(m_fd, m_record.data(), m_record.size(), 0) != ssize_t(m_record.size()))
            return fail("pread");
        m_current = 1;
        showRecord(m_current);
    }

private:
    void next()
    {
        const auto offset = [](int n) { return off_t(n - 1) * off_t(zrv::Zapis::Size); };
        if (::pwrite(m_fd, m_record.data(), m_record.size(), offset(m_current)) != ssize_t(m_record.size()))
            return fail("pwrite");
        if (::fdatasync(m_fd) != 0)
            return fail("fdatasync");
        if (::pread(m_fd, m_record.data(), m_record.size(), offset(m_current + 1)) != ssize_t(m_record.size()))
            return fail("pread");
        showRecord(++m_current);
        m_name->setFocus(Qt::OtherFocusReason);
    }

    void showRecord(int n)
    {
        const auto text = [&](zrv::Field field) {
            const zrv::FieldInfo &f = zrv::fieldInfo(field);
            const char *bytes = reinterpret_cast<const char *>(m_record.data()) + f.offset;
            qsizetype size = qsizetype(f.width);
            while (size > 0 && bytes[size - 1] == ' ')
                --size;
            return QString::fromLatin1(bytes, size);
        };
        m_name->setText(text(zrv::Field::Ime));
        m_description->setText(text(zrv::Field::Adresa));
        m_value->setText(text(zrv::Field::Telefon));
        m_addresses->setPlainText(text(zrv::Field::Komentar));
        m_counter->setText(QStringLiteral("Game  %1of %2").arg(n).arg(kRecords));
    }

    void fail(const char *call)
    {
        m_failure = std::string(call) + ": " + std::generic_category().message(errno);
    }

    int m_fd;
    std::array<std::byte, zrv::Zapis::Size> m_record{};
    int m_current = 1;
    std::string m_failure;
    QLineEdit *m_name;
    QLineEdit *m_description;
    QLineEdit *m_value;
    QPlainTextEdit *m_addresses;
    QPushButton *m_next;
    QLabel *m_counter;
};

// One of the two windows as the benchmark drives it.
struct Side {
    QWidget *window;
    QAbstractButton *next;
    std::unique_ptr<PaintWatch> watch;
    std::function<int()> current;       // the record on screen
    std::function<void()> rewind;       // back to record 1, unmeasured
    std::function<std::string()> fault; // what went wrong, if anything
};

void check(const Side &side, int expected)
{
    if (const std::string fault = side.fault(); !fault.empty())
        throw std::runtime_error(fault);
    if (side.current() != expected)
        throw std::runtime_error("the click did not move to record " + std::to_string(expected));
}

// The window active and the pointer on its NEXT, and a record after the
// current one that is not the last, so that the click is an ordinary move.
void prepare(Side &side, Pointer &pointer)
{
    if (side.current() >= kRecords - 1) {
        side.rewind();
        check(side, 1);
    }
    if (!side.next->underMouse())
        pointer.moveTo(side.next->mapToGlobal(side.next->rect().center()));
    if (!side.window->isActiveWindow())
        side.window->activateWindow();
    runEventsUntil([&] { return side.next->underMouse() && side.window->isActiveWindow(); },
                   "the pointer on NEXT and the window active");
    settle();
}

double click(Side &side, Pointer &pointer);

// Ready for a timed click that follows a click on the same window, as when
// the user pages through the notebook: when the last click was on the other
// window, this one is clicked once, unmeasured, first.
void prepareTimed(Side &side, Pointer &pointer)
{
    static const Side *lastClicked = nullptr;
    prepare(side, pointer);
    if (lastClicked != &side) {
        click(side, pointer);
        prepare(side, pointer);
        lastClicked = &side;
    }
}

// One click; the seconds from it to the next record painted.
double click(Side &side, Pointer &pointer)
{
    const int expected = side.current() + 1;
    side.watch->reset();
    const auto start = Clock::now();
    pointer.click();
    runEventsUntil([&] { return side.watch->allPainted(); }, "the next record painted");
    roundTrip();
    const auto stop = Clock::now();
    check(side, expected);
    settle();
    return std::chrono::duration<double>(stop - start).count();
}

// One repetition is one click, so that the median is taken over single
// clicks and a click the loaded machine held up weighs no more than any other.
void clicks(benchmark::State &state, Side &side, Pointer &pointer)
{
    for (auto _ : state) {
        try {
            prepareTimed(side, pointer);
            state.SetIterationTime(click(side, pointer));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    try {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication app(argc, argv);
        // As the program's main() sets them up.
        QApplication::setApplicationName(QStringLiteral("Zorvantic"));
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        zrv::installDefaultFont();
        // No caret blink painting mid-click; every click a single one.
        QApplication::setCursorFlashTime(0);
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);

        const zrvtest::ScratchDir mainDir;
        const zrvtest::ScratchDir bareDir;
        writeDistinctRecords(mainDir.file());
        writeDistinctRecords(bareDir.file());

        zrvbench::QuietServices services;
        zrv::NativeFileSystem fs;
        zrv::frmTelefon window(services, fs, mainDir.file());
        if (!window.Form_Load())
            throw std::runtime_error("the main window did not start: " + services.message);
        window.show();

        BareWindow bare(window, bareDir.file());
        // Below the main window, clear of it.
        bare.move(window.x(), window.y() + window.frameGeometry().height() + 40);
        bare.show();

        auto *back = child<QAbstractButton>(&window, "cmdPrethoden");
        Side mainSide{&window, child<QAbstractButton>(&window, "cmdNareden"),
                      std::make_unique<PaintWatch>(std::vector<QWidget *>{
                          child<QWidget>(&window, "txtIme"), child<QPlainTextEdit>(&window, "txtKomentar")->viewport(),
                          child<QWidget>(&window, "Label1")}),
                      [&] { return int(window.cursor().currentRecord()); },
                      [&] {
                          while (window.cursor().currentRecord() > 1 && services.message.empty())
                              back->click();
                      },
                      [&] { return services.message; }};
        Side bareSide{&bare,
                      bare.nextButton(),
                      std::make_unique<PaintWatch>(bare.changedBoxes()),
                      [&] { return bare.current(); },
                      [&] { bare.rewind(); },
                      [&] { return bare.failure(); }};

        Pointer pointer;
        runEventsUntil([&] { return window.windowHandle()->isExposed() && bare.windowHandle()->isExposed(); },
                       "the windows exposed");
        settle();
        // Unmeasured clicks on both, so that neither pays for first uses.
        for (Side *side : {&mainSide, &bareSide}) {
            for (int i = 0; i < kWarmUpClicks; ++i) {
                prepare(*side, pointer);
                click(*side, pointer);
            }
        }

        const auto add = [&](const char *name, Side &side) {
            benchmark::RegisterBenchmark(name, [&](benchmark::State &s) { clicks(s, side, pointer); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        };
        add("click/zorvantic", mainSide);
        add("click/bare", bareSide);

        zrvbench::RatioReport report;
        zrvbench::runInterleaved(argc, argv, kClicks, report);

        std::printf("\n");
        try {
            const bool pass = zrvbench::printRatio("Click on NEXT to the next record painted, main window / bare window",
                                                   {report.seconds("click/zorvantic"), 1e-3, "ms"},
                                                   {report.seconds("click/bare"), 1e-3, "ms"}, 1.2);
            return pass ? 0 : 1;
        } catch (const std::out_of_range &) {
            std::printf("Click on NEXT to the next record painted: not measured in this run\n");
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_click: %s\n", e.what());
        return 2;
    }
}
