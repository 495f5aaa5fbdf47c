#include "fakeservices.h"

#include "colours.h"
#include "desktopservices.h"
#include "graphicalbutton.h"
#include "twips.h"
#include "userfolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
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
    void userFolder_data();
    void userFolder();
    void endProgramHidesEveryWindow();
};

void tst_PlatformWidgets::colours_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("black") << uint(colour::Black) << QColor(0, 0, 0);
    QTest::newRow("red is the low byte") << uint(colour::Red) << QColor(255, 0, 0);
    QTest::newRow("green") << uint(colour::Green) << QColor(0, 255, 0);
    QTest::newRow("blue is the third byte") << 0x00FF0000u << QColor(0, 0, 255);
    QTest::newRow("dark grey") << uint(colour::DarkGrey) << QColor(0x40, 0x40, 0x40);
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
    QTest::newRow("client width") << 6255 << 417;
    QTest::newRow("one inch") << 1440 << 96;
    QTest::newRow("label width past the edge") << 4335 << 289;
    QTest::newRow("zero") << 0 << 0;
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
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    Qt::TextFormat format = Qt::RichText;
    int buttons = 0;
    Qt::WindowModality modality = Qt::NonModal;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        format = box->textFormat();
        buttons = int(box->buttons().size());
        modality = box->windowModality();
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
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy firstClicks(first, &QPushButton::clicked);
    QSignalSpy secondClicks(second, &QPushButton::clicked);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_Enter);
    QTest::keyClick(first, Qt::Key_Escape);
    QCOMPARE(firstClicks.count(), 2);
    QCOMPARE(secondClicks.count(), 0);
    QVERIFY(!first->isDefault() && !first->autoDefault());
}

void tst_PlatformWidgets::buttonPaintsItsFaceInItsBackColour()
{
    GraphicalButton button("About", colour::Grey);
    button.resize(65, 17);
    const QImage image = button.grab().toImage();
    // Away from the edge and the caption.
    QCOMPARE(QColor(image.pixel(4, 8)), QColor(0x80, 0x80, 0x80));
    QCOMPARE(QColor(image.pixel(60, 8)), QColor(0x80, 0x80, 0x80));
    bool captionInButtonText = false;
    for (int x = 10; x < 55; ++x)
        captionInButtonText |= QColor(image.pixel(x, 8)) == QColor(0, 0, 0);
    QVERIFY(captionInButtonText);
}

void tst_PlatformWidgets::userFolder_data()
{
    QTest::addColumn<QString>("before"); // what is in the folder's place at first
    QTest::addColumn<bool>("entered");
    QTest::newRow("missing: made") << "nothing" << true;
    QTest::newRow("there: used as it is") << "folder" << true;
    QTest::newRow("a file in its place: refused") << "file" << false;
}

void tst_PlatformWidgets::userFolder()
{
    QFETCH(QString, before);
    QFETCH(bool, entered);
    // Test mode keeps the data location apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY(!base.isEmpty());
    const QString folder = base + "/Zorvantic";
    QFileInfo place(folder);
    QVERIFY2(!place.exists() || place.isDir(), qPrintable(folder));
    QVERIFY(!place.exists() || QDir(folder).removeRecursively());
    QVERIFY(QDir().mkpath(base));
    if (before == "folder") {
        QVERIFY(QDir().mkpath(folder));
        QFile kept(folder + "/ZRV32.dll");
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4);
    } else if (before == "file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString start = QDir::currentPath();

    zrvtest::FakeServices services;
    QCOMPARE(enterUserFolder(services), entered);
    const QString now = QDir::currentPath();
    QVERIFY(QDir::setCurrent(start));
    if (entered) {
        QCOMPARE(QFileInfo(now).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
        QVERIFY(services.log().empty());
        QCOMPARE(QFileInfo(folder + "/ZRV32.dll").exists(), before == "folder");
        QVERIFY(QDir(folder).removeRecursively());
    } else {
        QCOMPARE(now, start);
        QCOMPARE(services.log().size(), 1u);
        QVERIFY(QString::fromStdString(services.log().at(0)).contains(QDir::toNativeSeparators(folder)));
        QVERIFY(QFile::remove(folder));
    }
    QStandardPaths::setTestModeEnabled(false);
}

// Last on purpose: once the program has been told to end, no event loop runs again.
void tst_PlatformWidgets::endProgramHidesEveryWindow()
{
    QWidget main;
    QWidget hiddenDialog;
    QWidget shownDialog;
    main.show();
    shownDialog.show();
    DesktopServices().endProgram();
    QVERIFY(!main.isVisible());
    QVERIFY(!shownDialog.isVisible());
    QVERIFY(!hiddenDialog.isVisible());
}

QTEST_MAIN(tst_PlatformWidgets)
#include "tst_platformwidgets.moc"
