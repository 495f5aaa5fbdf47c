/*
 * Checks the platform-facing helpers against fixed expected values: colour and twips conversion,
 * the message box, the graphical button, ending the program, the choice of Qt platform and the
 * start from a menu. A slot ending in _data supplies rows, and Qt Test runs the slot of the same
 * name without the suffix once for each row. Slots run in declaration order, so the tests that
 * need a running event loop stand before the one that ends the program. The menu folder test
 * changes the current directory and XDG_DATA_HOME, which belong to the whole process.
 */
#include "colours.h"
#include "desktopservices.h"
#include "graphicalbutton.h"
#include "menufolder.h"
#include "twips.h"
#include "windowsystem.h"

#include "fakeservices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace zrv;

class tst_PlatformWidgets : public QObject {
    Q_OBJECT

private slots:
    void colours_data();
    void colours();
    void twips_data();
    void twips();
    void messageBoxIsPlainOkOnlyWithTheApplicationTitle();
    void buttonIsPressedByEnterOnlyWithTheFocus();
    void buttonPaintsItsFaceInItsBackColour();
    void endProgramHidesEveryWindow();
    void platformPrefersX11InAWaylandSession_data();
    void platformPrefersX11InAWaylandSession();
    void menuMarkerIsTheOnlyArgument_data();
    void menuMarkerIsTheOnlyArgument();
    void menuFolderIsMadeAndEntered_data();
    void menuFolderIsMadeAndEntered();
};

void tst_PlatformWidgets::colours_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("black") << uint(colour::Black) << QColor(0, 0, 0);
    QTest::newRow("red is the low byte") << uint(colour::Red) << QColor(255, 0, 0);
    QTest::newRow("green") << uint(colour::Green) << QColor(0, 255, 0);
    // The lowest byte is red and the third is blue, so 0x00FF0000 must give QColor(0, 0, 255).
    // Read as a QRgb, the same number would be red.
    QTest::newRow("blue is the third byte") << 0x00FF0000u << QColor(0, 0, 255);
    QTest::newRow("dark grey") << uint(colour::DarkGrey) << QColor(0x40, 0x40, 0x40);
    // The named colours are compared with fixed RGB values, so they must not follow the desktop's
    // palette.
    QTest::newRow("window frame") << uint(colour::WindowFrame) << QColor(0, 0, 0);
    QTest::newRow("menu text") << uint(colour::MenuText) << QColor(0, 0, 0);
    QTest::newRow("window text") << uint(colour::WindowText) << QColor(0, 0, 0);
    QTest::newRow("application workspace") << uint(colour::AppWorkspace) << QColor(0x80, 0x80, 0x80);
    QTest::newRow("highlight text") << uint(colour::HighlightText) << QColor(255, 255, 255);
    QTest::newRow("button text") << uint(colour::ButtonText) << QColor(0, 0, 0);
}

void tst_PlatformWidgets::colours()
{
    QFETCH(uint, value);
    QFETCH(QColor, expected);
    QCOMPARE(resolveColour(value), expected);
}

void tst_PlatformWidgets::twips_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    // With 1440 twips to 96 pixels, one pixel is 15 twips: 6255 / 15 = 417.
    QTest::newRow("client width") << 6255 << 417;
    QTest::newRow("one inch") << 1440 << 96;
    QTest::newRow("label width past the edge") << 4335 << 289;
    QTest::newRow("zero") << 0 << 0;
    // 22 / 15 is 1.47 and gives 1, while 23 / 15 is 1.53 and gives 2. Plain integer division would
    // give 1 for both.
    QTest::newRow("rounds down") << 22 << 1;
    QTest::newRow("rounds up") << 23 << 2;
}

void tst_PlatformWidgets::twips()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(twipsToPixels(twips), pixels);
}

void tst_PlatformWidgets::messageBoxIsPlainOkOnlyWithTheApplicationTitle()
{
    // Each starting value differs from the one expected below, so the comparisons fail if the
    // timer's function never reaches the box.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    Qt::TextFormat format = Qt::RichText;
    int buttons = 0;
    Qt::WindowModality modality = Qt::NonModal;
    // messageBox() keeps control until the box is closed, so the inspection is queued beforehand
    // and runs from the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        format = box->textFormat();
        buttons = int(box->buttons().size());
        modality = box->windowModality();
        // Return presses the single button and closes the box, which lets messageBox() come back.
        QTest::keyClick(box, Qt::Key_Return);
    });
    DesktopServices().messageBox("No space <b>left</b>");
    QCOMPARE(title, QStringLiteral("Trelvane"));
    QCOMPARE(text, QStringLiteral("No space <b>left</b>"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(buttons, 1);
    QCOMPARE(modality, Qt::ApplicationModal);
}

void tst_PlatformWidgets::buttonIsPressedByEnterOnlyWithTheFocus()
{
    QWidget window;
    auto *first = new GraphicalButton("NEW", colour::DarkGrey, &window);
    auto *second = new GraphicalButton("NEXT", colour::DarkGrey, &window);
    second->move(0, 30);
    window.show();
    // Keyboard focus needs an active window, not just a visible one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy firstClicks(first, &QPushButton::clicked);
    QSignalSpy secondClicks(second, &QPushButton::clicked);
    first->setFocus();
    // Return and Enter each press the focused button and Escape does not, so three keys give two
    // clicks.
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_Enter);
    QTest::keyClick(first, Qt::Key_Escape);
    QCOMPARE(firstClicks.count(), 2);
    QCOMPARE(secondClicks.count(), 0);
    // In a dialog, a default or auto-default button can be pressed by Enter while another widget
    // has the focus. The window here is a plain QWidget, so the flags are checked directly.
    QVERIFY(!first->isDefault() && !first->autoDefault());
}

void tst_PlatformWidgets::buttonPaintsItsFaceInItsBackColour()
{
    GraphicalButton button("About", colour::Grey);
    button.resize(65, 17);
    // Row 8 is the middle of the 17 rows, and x = 4 and x = 60 lie on either side of the caption.
    const QImage image = button.grab().toImage();
    // Away from the edge and the caption.
    QCOMPARE(QColor(image.pixel(4, 8)), QColor(0x80, 0x80, 0x80));
    QCOMPARE(QColor(image.pixel(60, 8)), QColor(0x80, 0x80, 0x80));
    // One exactly black pixel is enough. Blended glyph edges do not count.
    bool captionInButtonText = false;
    for (int x = 10; x < 55; ++x)
        captionInButtonText |= QColor(image.pixel(x, 8)) == QColor(0, 0, 0);
    QVERIFY(captionInButtonText);
}

// Last on purpose: once the program has been told to end, no event loop runs again.
void tst_PlatformWidgets::endProgramHidesEveryWindow()
{
    QWidget main;
    // Never shown, to check that ending the program does not bring it up.
    QWidget hiddenDialog;
    QWidget shownDialog;
    main.show();
    shownDialog.show();
    DesktopServices().endProgram();
    QVERIFY(!main.isVisible());
    QVERIFY(!shownDialog.isVisible());
    QVERIFY(!hiddenDialog.isVisible());
}

void tst_PlatformWidgets::platformPrefersX11InAWaylandSession_data()
{
    // Each setting NAME=VALUE; the rest of the environment is empty.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("platform");
    // Qt tries the platforms in a semicolon list from left to right, so X11 comes first and
    // Wayland stays as the fallback.
    QTest::newRow("Wayland and XWayland") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
                                          << "xcb;wayland";
    QTest::newRow("Wayland session named only") << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:1"}
                                                << "xcb;wayland";
    // Without DISPLAY there is no X server to prefer, and the empty result means no preference.
    QTest::newRow("Wayland alone") << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << "";
    QTest::newRow("X11 alone") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << "";
    // A QT_QPA_PLATFORM that is already set wins, even with both displays present.
    QTest::newRow("platform already chosen")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"} << "";
    QTest::newRow("no display") << QStringList{} << "";
}

void tst_PlatformWidgets::platformPrefersX11InAWaylandSession()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, platform);
    const auto lookUp = [&](const char *name) {
        for (const QString &setting : environment) {
            // The name ends at the first '=' and the value is all that follows, so a value may
            // itself contain '='.
            if (setting.section(QLatin1Char('='), 0, 0) == QLatin1String(name))
                return setting.section(QLatin1Char('='), 1).toStdString();
        }
        return std::string();
    };
    QCOMPARE(QString::fromStdString(zrv::preferredPlatform(lookUp)), platform);
}

void tst_PlatformWidgets::menuMarkerIsTheOnlyArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("terminal") << QStringList{"zorvantic"} << false;
    // The first entry is the program's own name, so the marker has to be the second and last.
    QTest::newRow("menu") << QStringList{"zorvantic", "--from-menu"} << true;
    QTest::newRow("marker and more") << QStringList{"zorvantic", "--from-menu", "x"} << false;
    QTest::newRow("another argument") << QStringList{"zorvantic", "notebook.dll"} << false;
}

void tst_PlatformWidgets::menuMarkerIsTheOnlyArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fromMenu);
    QCOMPARE(zrv::startedFromMenu(arguments), fromMenu);
}

void tst_PlatformWidgets::menuFolderIsMadeAndEntered_data()
{
    // dataHome: XDG_DATA_HOME under the scratch directory, which holds the
    // folder "made" and the file "file".
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<bool>("entered");
    QTest::newRow("first use, parents missing") << "new/share" << true;
    QTest::newRow("folder already there") << "made" << true;
    // Nothing can be created below a regular file, not even by root, so this failure does not
    // depend on who runs the test.
    QTest::newRow("data folder is a file") << "file" << false;
}

void tst_PlatformWidgets::menuFolderIsMadeAndEntered()
{
    QFETCH(QString, dataHome);
    QFETCH(bool, entered);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("made/zorvantic")));
    QFile file(scratch.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The old directory is set again before the first comparison, because a failing QCOMPARE
    // returns at once and would leave the process in a scratch directory that is then deleted.
    const QString before = QDir::currentPath();
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", scratch.filePath(dataHome).toLocal8Bit());
    zrvtest::FakeServices services;
    const bool result = zrv::enterMenuFolder(services);
    const QString now = QDir::currentPath();
    QDir::setCurrent(before);
    qputenv("XDG_DATA_HOME", oldDataHome);

    QCOMPARE(result, entered);
    const QString folder = QDir(scratch.filePath(dataHome)).filePath(QStringLiteral("zorvantic"));
    if (entered) {
        QCOMPARE(now, folder);
        QVERIFY(services.log().empty());
    } else {
        QCOMPARE(now, before);
        // The size is checked before front() is called, which needs at least one entry.
        QCOMPARE(services.log().size(), std::size_t(1));
        const QString box = QString::fromStdString(services.log().front());
        // The last line is the system's text for ENOTDIR, the error for a path that runs through a
        // regular file.
        QCOMPARE(box, QStringLiteral("box:The folder ") + folder
                          + QStringLiteral(" for the notebook could not be used.\n\nNot a directory"));
    }
}

// The Q_OBJECT class is in a source file, so the moc output has to be included after it.
QTEST_MAIN(tst_PlatformWidgets)
#include "tst_platformwidgets.moc"
