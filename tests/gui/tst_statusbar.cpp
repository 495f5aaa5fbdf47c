// The status bar: what its panels show and how it keeps them up to date by
// itself, and that it stays out of the user's way. Its place in the main
// window is checked with the other controls' (tst_frmtelefon).
#include "defaultfont.h"
#include "lockstates.h"
#include "statusbar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QRegion>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <utility>

using zrv::LockStates;
using zrv::StatusBar;

namespace {

constexpr int kBarHeight = 17;
constexpr int kPanelWidth = 96;
const QSize kWindowSize(417, 135);
// qRgb() sets full alpha, so a pixel equals this only where the bar is painted opaque.
const QRgb kFace = qRgb(0xC0, 0xC0, 0xC0);

// The darkest channel value painted inside rect, edges excluded.
int darkestIn(const QImage &image, const QRect &rect)
{
    // Starts at the maximum, so an area with no pixels inside its edges gives 255.
    int darkest = 255;
    // One pixel comes off each side to keep the border out of the reading: a panel of 96 by 17 at
    // the origin is read from x 1 to 94 and y 1 to 15.
    const QRect inside = rect.adjusted(1, 1, -1, -1);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            darkest = std::min({darkest, qRed(px), qGreen(px), qBlue(px)});
        }
    }
    return darkest;
}

// Where the main window puts it: along the bottom, over the full width.
void placeAtBottom(StatusBar *bar, int width = kWindowSize.width())
{
    bar->setGeometry(0, kWindowSize.height() - kBarHeight, width, kBarHeight);
}

// Notes where a widget is painted.
class PaintRecorder : public QObject {
public:
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // The type check makes this cast valid. The region is in the widget's own coordinates,
            // as panelRect() is.
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        // False passes the event on, so the watched widget still paints itself.
        return false;
    }
};

} // namespace

// Most tests hand the bar their own clock or lock source and change it through a variable that the
// lambda reads. Nothing tells the bar about such a change: it finds it at its next poll, which is
// why the tests wait with the QTRY macros.
class TestStatusBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void panelsAreLeftPackedAndNeverStretched();
    void lockPanelsFollowLockState_data();
    void lockPanelsFollowLockState();
    void clockPanelsFollowClock_data();
    void clockPanelsFollowClock();
    void repaintsOnlyWhenSomethingChanged();
    void neverTakesFocus();
    void realSourcesWorkOffscreen();
    void keyboardLedsLightTheLockPanels_data();
    void keyboardLedsLightTheLockPanels();
};

void TestStatusBar::initTestCase()
{
    // Qt Test runs initTestCase() once before the other tests, so the font is installed before the
    // first bar is built.
    zrv::installDefaultFont();
}

void TestStatusBar::panelsAreLeftPackedAndNeverStretched()
{
    QWidget window;
    window.resize(kWindowSize);
    // Fixed sources keep the pixels independent of the time of day and the real keyboard.
    auto *bar = new StatusBar(&window, [] { return QDateTime(QDate(2024, 3, 9), QTime(13, 5)); },
                              [] { return LockStates{true, true}; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Both widths must give the same rectangles, panel 1 at x 96 to 191 for instance. Only the
    // space on the right may grow.
    for (int width : {417, 900}) {
        placeAtBottom(bar, width);
        for (int i = 0; i < StatusBar::PanelCount; ++i)
            QCOMPARE(bar->panelRect(i), QRect(i * kPanelWidth, 0, kPanelWidth, kBarHeight));
        // An index just outside the valid range gives a null rectangle, and one past the end an
        // empty text.
        QVERIFY(bar->panelRect(-1).isNull());
        QVERIFY(bar->panelRect(StatusBar::PanelCount).isNull());
        QVERIFY(bar->panelText(StatusBar::PanelCount).isEmpty());

        // Every panel's edge is drawn where the panel starts, and nothing but
        // the plain face right of the last one.
        const QImage image = bar->grab().toImage();
        QCOMPARE(image.size(), QSize(width, kBarHeight));
        for (int i = 0; i < StatusBar::PanelCount; ++i)
            QVERIFY2(image.pixel(i * kPanelWidth, kBarHeight / 2) != kFace, qPrintable(QString::number(i)));
        // The panels are packed without gaps, so the rest starts at their count times their width.
        const int rest = StatusBar::PanelCount * kPanelWidth;
        for (int y = 0; y < kBarHeight; ++y)
            for (int x = rest; x < width; ++x)
                QVERIFY2(image.pixel(x, y) == kFace, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
}

void TestStatusBar::lockPanelsFollowLockState_data()
{
    QTest::addColumn<bool>("caps");
    QTest::addColumn<bool>("num");

    QTest::newRow("both off") << false << false;
    QTest::newRow("caps on") << true << false;
    QTest::newRow("num on") << false << true;
    QTest::newRow("both on") << true << true;
}

void TestStatusBar::lockPanelsFollowLockState()
{
    QFETCH(bool, caps);
    QFETCH(bool, num);

    LockStates keyboard{caps, num};
    // This bar is never shown. It has to poll all the same, and grab() can still paint it.
    StatusBar bar(nullptr, {}, [&keyboard] { return keyboard; });
    bar.resize(kWindowSize.width(), kBarHeight);

    // A failing check in here leaves only the lambda, so the test asks currentTestFailed() before
    // it goes on.
    auto verifyShows = [&bar](bool capsOn, bool numOn) {
        QCOMPARE(bar.panelText(StatusBar::CapsPanel), QStringLiteral("CAPS"));
        QCOMPARE(bar.panelText(StatusBar::NumPanel), QStringLiteral("NUM"));
        QCOMPARE(bar.panelDimmed(StatusBar::CapsPanel), !capsOn);
        QCOMPARE(bar.panelDimmed(StatusBar::NumPanel), !numOn);
        QVERIFY(!bar.panelDimmed(StatusBar::TimePanel));
        QVERIFY(!bar.panelDimmed(StatusBar::DatePanel));

        // Black text for a lock that is on, grey (never darker) for one that is off.
        const QImage image = bar.grab().toImage();
        for (auto [panel, on] : {std::pair{StatusBar::CapsPanel, capsOn}, std::pair{StatusBar::NumPanel, numOn}}) {
            // The upper limit for a lock that is off matters too: the face is 0xC0, so a panel
            // without any text would read 0xC0 and fail the check for less than 0xB0.
            const int darkest = darkestIn(image, bar.panelRect(panel));
            if (on)
                QVERIFY2(darkest < 0x40, qPrintable(QString::number(darkest)));
            else
                QVERIFY2(darkest >= 0x70 && darkest < 0xB0, qPrintable(QString::number(darkest)));
        }
    };

    verifyShows(caps, num);
    if (QTest::currentTestFailed())
        return;

    keyboard = LockStates{!caps, !num};
    // Both locks flip, so each panel's new dimming equals the old lock value: if caps was true,
    // the lock is now off and its panel dimmed.
    QTRY_COMPARE_WITH_TIMEOUT(bar.panelDimmed(StatusBar::CapsPanel), caps, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(bar.panelDimmed(StatusBar::NumPanel), num, 2000);
    verifyShows(!caps, !num);
}

void TestStatusBar::clockPanelsFollowClock_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("later");

    // Passes the full hour on the same day, so the time text changes and the date text must not.
    QTest::newRow("next minute")
        << QDateTime(QDate(2024, 3, 9), QTime(13, 59, 40)) << QDateTime(QDate(2024, 3, 9), QTime(14, 0, 1));
    QTest::newRow("next day")
        << QDateTime(QDate(2024, 3, 9), QTime(23, 59, 50)) << QDateTime(QDate(2024, 3, 10), QTime(0, 0, 5));
    QTest::newRow("new year")
        << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)) << QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    // From morning to evening, so a 12-hour format has to change its marker as well.
    QTest::newRow("afternoon a month on")
        << QDateTime(QDate(2024, 2, 29), QTime(9, 7)) << QDateTime(QDate(2024, 3, 29), QTime(21, 45));
}

void TestStatusBar::clockPanelsFollowClock()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, later);

    QDateTime now = start;
    StatusBar bar(nullptr, [&now] { return now; }, [] { return LockStates{}; });
    // The expected texts come from the system locale, so the test does not depend on how that
    // locale writes times and dates.
    const QLocale locale = QLocale::system();

    // No event loop has run since the bar was built, so the constructor itself must have filled
    // the panels.
    QCOMPARE(bar.panelText(StatusBar::TimePanel), locale.toString(start.time(), QLocale::ShortFormat));
    QCOMPARE(bar.panelText(StatusBar::DatePanel), locale.toString(start.date(), QLocale::ShortFormat));

    now = later;
    // The bar polls four times a second; the slack is for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(bar.panelText(StatusBar::TimePanel),
                              locale.toString(later.time(), QLocale::ShortFormat), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(bar.panelText(StatusBar::DatePanel),
                              locale.toString(later.date(), QLocale::ShortFormat), 2000);
}

void TestStatusBar::repaintsOnlyWhenSomethingChanged()
{
    // Setting capsLock further down is a change only if a default LockStates has it off.
    LockStates keyboard;
    QWidget window;
    window.resize(kWindowSize);
    // The clock stands still, so the time cannot cause a repaint.
    auto *bar = new StatusBar(&window, [] { return QDateTime(QDate(2024, 3, 9), QTime(13, 5)); },
                              [&keyboard] { return keyboard; });
    placeAtBottom(bar);
    PaintRecorder recorder;
    bar->installEventFilter(&recorder);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(recorder.paints > 0);
    // Lets late paints from showing the window arrive before the count is reset.
    QTest::qWait(50);

    recorder.paints = 0;
    recorder.painted = QRegion();
    // Long enough for the bar to poll a few times.
    QTest::qWait(700);
    // At four polls a second, 700 ms take in at least two, and a poll that finds nothing new must
    // not paint.
    QCOMPARE(recorder.paints, 0);

    keyboard.capsLock = true;
    QTRY_VERIFY(recorder.paints > 0);
    // QRegion::contains() with a rectangle is true as soon as the two overlap, so this shows that
    // the caps panel was touched, not that all of it was repainted.
    QVERIFY(recorder.painted.contains(bar->panelRect(StatusBar::CapsPanel)));
}

void TestStatusBar::neverTakesFocus()
{
    QWidget window;
    window.resize(kWindowSize);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 120, 20);
    auto *bar = new StatusBar(&window);
    placeAtBottom(bar);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    // The edit is the only thing in the focus chain, so Tab must leave it there.
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), edit);
    // Qt reports Shift+Tab as Key_Backtab, so this tries the focus chain in the other direction.
    QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), edit);

    for (int i = 0; i < StatusBar::PanelCount; ++i) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->panelRect(i).center());
        QCOMPARE(QApplication::focusWidget(), edit);
    }
    // Besides the panels, the bare face on the right is clicked, at x = 417 - 5 = 412.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 5, bar->height() / 2));
    QCOMPARE(QApplication::focusWidget(), edit);
}

void TestStatusBar::realSourcesWorkOffscreen()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("the real lock keys can be in any state on a real display");

    const LockStates states = zrv::systemLockStates();
    QVERIFY(!states.capsLock);
    QVERIFY(!states.numLock);

    const QLocale locale = QLocale::system();
    // The minute may turn while the bar is built, so the clock is read before and after and either
    // text is accepted, for example 13:05 or 13:06.
    const QString before = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    StatusBar bar;
    const QString after = locale.toString(QTime::currentTime(), QLocale::ShortFormat);
    const QString shown = bar.panelText(StatusBar::TimePanel);
    QVERIFY2(shown == before || shown == after, qPrintable(shown));
    QVERIFY(bar.panelDimmed(StatusBar::CapsPanel));
    QVERIFY(bar.panelDimmed(StatusBar::NumPanel));
}

void TestStatusBar::keyboardLedsLightTheLockPanels_data()
{
    // Each entry: LED name, then its brightness, or "-" for none to read.
    QTest::addColumn<QStringList>("leds");
    QTest::addColumn<bool>("caps");
    QTest::addColumn<bool>("num");
    QTest::newRow("no LEDs") << QStringList{} << false << false;
    QTest::newRow("both off") << QStringList{"input3::capslock=0", "input3::numlock=0"} << false << false;
    QTest::newRow("caps on") << QStringList{"input3::capslock=1", "input3::numlock=0"} << true << false;
    // Brightness 255 counts as lit just as 1 does.
    QTest::newRow("num on, full brightness") << QStringList{"input3::capslock=0", "input3::numlock=255"} << false << true;
    // One lit LED is enough to turn a lock on: those of input3 are dark, but input7 lights both.
    QTest::newRow("either keyboard") << QStringList{"input3::capslock=0", "input7::capslock=1", "input7::numlock=1",
                                                    "input3::numlock=0"}
                                     << true << true;
    // The part after the colons must match in full, so capslockx is not taken for capslock.
    QTest::newRow("other LEDs") << QStringList{"input3::scrolllock=1", "phy0-led=1", "input3::capslockx=1"} << false
                                << false;
    // A missing brightness file and a text that is not a number both count as off.
    QTest::newRow("unreadable brightness") << QStringList{"input3::capslock=-", "input3::numlock=x"} << false << false;
}

void TestStatusBar::keyboardLedsLightTheLockPanels()
{
    QFETCH(QStringList, leds);
    QFETCH(bool, caps);
    QFETCH(bool, num);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Builds a folder laid out like /sys/class/leds on Linux, with one directory for each LED and
    // its brightness in a file.
    for (const QString &led : leds) {
        const QString name = led.section(QLatin1Char('='), 0, 0);
        const QString brightness = led.section(QLatin1Char('='), 1);
        QVERIFY(QDir(dir.path()).mkdir(name));
        if (brightness == QLatin1String("-"))
            continue;
        // The file object ends with each pass, which flushes and closes it before
        // keyboardLedStates() reads the folder.
        QFile file(dir.filePath(name + QStringLiteral("/brightness")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Linux ends the value with a newline too, so the reader has to accept one.
        file.write(brightness.toLatin1() + '\n');
    }
    const LockStates states = zrv::keyboardLedStates(dir.path().toStdString());
    QCOMPARE(states.capsLock, caps);
    QCOMPARE(states.numLock, num);
    // A folder that does not exist gives the default states.
    QCOMPARE(zrv::keyboardLedStates(dir.filePath(QStringLiteral("missing")).toStdString()), LockStates{});
}

// Creates the QApplication that the widgets need, then runs the slots.
QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
