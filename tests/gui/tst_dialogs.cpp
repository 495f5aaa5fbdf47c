#include "fakeservices.h"

#include "form1.h"
#include "form2.h"
#include "colours.h"
#include "defaultfont.h"
#include "graphicalbutton.h"
#include "twips.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace zrv;

namespace {

// Finds a child by its object name. A missing name or a wrong type ends the whole run through
// qFatal, so callers can use the result without a null check.
template <typename T = QWidget>
T *control(QWidget *dialog, const QString &name)
{
    auto *w = dialog->findChild<T *>(name);
    if (!w)
        qFatal("%s has no control %s", qPrintable(dialog->windowTitle()), qPrintable(name));
    return w;
}

// The dialog must be a Form1 or a Form2, since the second cast is used unchecked. The wait is
// needed because a window becomes active only once events are processed, and until then the focus
// widget may still belong to another window.
[[nodiscard]] bool showAndWait(QWidget *dialog)
{
    if (auto *font = qobject_cast<Form2 *>(dialog))
        font->showModeless();
    else
        qobject_cast<Form1 *>(dialog)->showModeless();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; });
}

// Gives an empty string when nothing has the focus, so that a comparison fails instead of
// crashing.
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// Needs a focused widget, so call it only after showAndWait has succeeded.
void pressOnFocus(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

// Moves the focus with Tab as the user would, without pressing anything.
[[nodiscard]] bool tabTo(const QString &name)
{
    // The limit of 12 is more than one full round of the Font dialog's eight Tab stops, so a name
    // that cannot be reached ends the loop instead of hanging it. No key is sent if the focus is
    // already there.
    for (int i = 0; i < 12 && focusName() != name; ++i)
        pressOnFocus(Qt::Key_Tab);
    return focusName() == name;
}

// Clicks into the box, selects everything in it and types text over it.
void typeInto(QLineEdit *box, const QString &text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // Deletes explicitly instead of relying on the typing to replace the selection, so an empty
    // text leaves the box empty.
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// Compares the exact class, so subclasses are not counted. Hidden windows are counted too, which
// is how a second, forgotten copy of a dialog would show up.
int topLevelCount(const QMetaObject *type)
{
    const auto windows = QApplication::topLevelWidgets();
    return int(std::count_if(windows.begin(), windows.end(), [&](QWidget *w) { return w->metaObject() == type; }));
}

// Gathers the text of every label, line edit and button. Two results can be compared as lists
// because findChildren gives the same order as long as the dialog's children stay the same.
QStringList textsOf(QWidget *dialog)
{
    QStringList texts;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << edit->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
    }
    return texts;
}

// Counts the presses of every button of a dialog.
class ButtonSpies {
public:
    // Counting starts here, so make the spies after any preparing clicks and keys. Each spy is
    // held by pointer because the vector moves its elements and a QSignalSpy, being a QObject,
    // cannot be copied.
    explicit ButtonSpies(QWidget *dialog)
    {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            m_spies.emplace_back(button->objectName(), std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
    }

    // "Name" for each press, in no particular order of buttons.
    QStringList presses() const
    {
        QStringList names;
        // A button pressed twice gives its name twice, so comparing with a list of one name also
        // catches a double press.
        for (const auto &[name, spy] : m_spies)
            for (int i = 0; i < spy->count(); ++i)
                names << name;
        return names;
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

} // namespace

class tst_Dialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fontDialogStartsEmptyOnText1AndTabsInOrder();
    void aboutBoxKeepsTheFocusOnItsButton();
    void windows_data();
    void windows();
    void controls_data();
    void controls();

    void sizeOkSetsBothBoxesAndNothingElse();
    void sizeTexts_data();
    void sizeTexts();
    void fontName_data();
    void fontName();
    void stylesOnlyEverTurnOn();
    void destroyedTargetIsSkipped();
    void textBoxesTakeLongText_data();
    void textBoxesTakeLongText();

    void puttingAwayKeepsTheOneWindow_data();
    void puttingAwayKeepsTheOneWindow();
    void escapeDoesNothing_data();
    void escapeDoesNothing();
    void enterPressesOnlyTheFocusedButton_data();
    void enterPressesOnlyTheFocusedButton();
    void clickingALabelDoesNothing_data();
    void clickingALabelDoesNothing();

private:
    Form2 *fontDialog() { return font.get(); }
    QWidget *dialog(const QString &which)
    {
        if (which == QLatin1String("Font"))
            return fontDialog();
        return Form1::instance();
    }
    // Fonts that no action of the Font dialog may change.
    QList<QFont> bystanderFonts();
    QList<QFont> targetFonts() const { return {first->font(), second->font()}; }

    zrvtest::FakeServices services;
    // One for the whole run, as the main window keeps its own.
    std::unique_ptr<Form2> font;
    std::unique_ptr<QWidget> host;
    // The first two are the font targets; like the other children they belong to host and go with
    // it.
    QPlainTextEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QLabel *bystanderLabel = nullptr;
    QLineEdit *hiddenBox = nullptr;
};

void tst_Dialogs::initTestCase()
{
    installDefaultFont();
    font = std::make_unique<Form2>(services);
}

// Stands in for the main window, active when a dialog is opened from it: its
// Addresses box, its name box, a label and a hidden box.
void tst_Dialogs::init()
{
    host = std::make_unique<QWidget>();
    first = new QPlainTextEdit(host.get());
    second = new QLineEdit(host.get());
    bystanderLabel = new QLabel(QStringLiteral("Addresses"), host.get());
    hiddenBox = new QLineEdit(host.get());
    // Hidden explicitly before the host is shown, since showing a parent also shows the children
    // that were not hidden by hand.
    hiddenBox->setVisible(false);
    second->move(0, 100);
    bystanderLabel->move(0, 130);
    host->show();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    // The dialog outlives each host, so it has to be pointed at the new boxes every time.
    fontDialog()->setFontTargets(first, second);
    services.clearLog();
}

void tst_Dialogs::cleanup()
{
    // The dialogs are only hidden, never deleted, as the next test uses the same instances. Hiding
    // them also lets the next host become the active window.
    Form1::instance()->hide();
    fontDialog()->hide();
    host.reset();
}

QList<QFont> tst_Dialogs::bystanderFonts()
{
    // Takes in the dialogs' own fonts and those of all their controls, to catch a change that
    // lands on the dialog itself instead of on the two targets.
    QList<QFont> fonts{host->font(), bystanderLabel->font(), hiddenBox->font()};
    for (QWidget *dialog : {static_cast<QWidget *>(fontDialog()), static_cast<QWidget *>(Form1::instance())}) {
        fonts << dialog->font();
        for (QWidget *w : dialog->findChildren<QWidget *>())
            fonts << w->font();
    }
    return fonts;
}

// First on purpose: only the first showing starts on Text1.
void tst_Dialogs::fontDialogStartsEmptyOnText1AndTabsInOrder()
{
    QWidget *form = fontDialog();
    QVERIFY(showAndWait(form));
    QCOMPARE(focusName(), QStringLiteral("Text1"));
    // Holds only while no other test has typed into the boxes, which is the other reason for
    // running first.
    QVERIFY(control<QLineEdit>(form, "Text1")->text().isEmpty());
    QVERIFY(control<QLineEdit>(form, "Text2")->text().isEmpty());

    // Starting from Text1, eight Tabs pass every stop and come back to Text1, which shows that the
    // chain is closed. One Shift+Tab from there must then wrap backwards to Command6.
    const QStringList chain{"Command1", "Text2", "Command2", "Command3", "Command4", "Command5", "Command6", "Text1"};
    for (const QString &next : chain) {
        pressOnFocus(Qt::Key_Tab);
        QCOMPARE(focusName(), next);
    }
    pressOnFocus(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusName(), QStringLiteral("Command6"));
}

void tst_Dialogs::aboutBoxKeepsTheFocusOnItsButton()
{
    QWidget *form = Form1::instance();
    QVERIFY(showAndWait(form));
    QCOMPARE(focusName(), QStringLiteral("Command1"));
    // The button is the only stop, so Tab and Shift+Tab both have to come back to it.
    pressOnFocus(Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("Command1"));
    pressOnFocus(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusName(), QStringLiteral("Command1"));
}

void tst_Dialogs::windows_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("title");
    // Position and size in twips as x, y, width and height; the test converts them with twipsRect,
    // the same as for the controls.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<uint>("back");
    QTest::newRow("Font") << "Font" << "Font" << QRect(5805, 6330, 4680, 1830) << uint(colour::MenuText);
    QTest::newRow("About") << "About" << "About Zorvantic - ZRV" << QRect(5250, 1725, 4290, 2940)
                           << uint(colour::WindowText);
}

void tst_Dialogs::windows()
{
    QFETCH(QString, form);
    QFETCH(QString, title);
    QFETCH(QRect, twips);
    QFETCH(uint, back);
    QWidget *window = dialog(form);
    QVERIFY(showAndWait(window));

    const QRect expected = twipsRect(twips.x(), twips.y(), twips.width(), twips.height());
    QCOMPARE(window->geometry(), expected);
    // The frame geometry equals the inner geometry only if the window system adds no border or
    // title bar.
    QCOMPARE(window->frameGeometry(), expected);
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->palette().color(QPalette::Window), resolveColour(back));
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    // A tool window without a parent: the type is compared as a whole, and the missing parent and
    // modality are checked separately below.
    QCOMPARE(window->windowType(), Qt::Tool);
    QVERIFY(!window->windowFlags().testAnyFlags(Qt::WindowMinMaxButtonsHint));
    QVERIFY(!window->parentWidget());
    QCOMPARE(window->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Dialogs::controls_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<uint>("back");
    QTest::addColumn<uint>("fore");
    auto row = [](const char *form, const char *name, QRect twips, const char *caption, std::uint32_t back,
                  std::uint32_t fore) {
        // Both dialogs have controls called Label1 and Command1, so the form's name is part of the
        // row's name to keep rows apart.
        QTest::addRow("%s %s", form, name) << form << name << twips << caption << uint(back) << uint(fore);
    };
    using namespace colour;
    row("Font", "Label1", {120, 120, 735, 255}, "Font Size:", ButtonText, Green);
    row("Font", "Text1", {960, 120, 2415, 285}, "", WindowFrame, Red);
    row("Font", "Command1", {3600, 120, 975, 255}, "OK", AppWorkspace, ButtonText);
    row("Font", "Label2", {120, 600, 855, 255}, "Font Name:", ButtonText, Green);
    row("Font", "Text2", {1080, 600, 2415, 285}, "", MenuText, Red);
    row("Font", "Command2", {3600, 600, 975, 255}, "OK", AppWorkspace, ButtonText);
    row("Font", "Command3", {240, 1080, 1095, 255}, "Bold", AppWorkspace, ButtonText);
    row("Font", "Command4", {1680, 1080, 1215, 255}, "Italic", AppWorkspace, ButtonText);
    row("Font", "Command5", {3240, 1080, 1215, 255}, "Underline", Grey, ButtonText);
    row("Font", "Command6", {1680, 1440, 1215, 255}, "DONE", AppWorkspace, ButtonText);
    row("About", "Label1", {0, 120, 4335, 255}, "Zorvantic", ButtonText, HighlightText);
    row("About", "Label2", {0, 360, 4335, 255}, "1.1", ButtonText, White);
    row("About", "Label5", {0, 600, 4335, 255}, "By Quennet27", MenuText, Green);
    row("About", "Label3", {0, 840, 4335, 255}, "quennet27@example.com", ButtonText, Green);
    row("About", "Label4", {0, 1200, 4335, 255}, "http://www.example.com/zorvantic/", ButtonText, Green);
    row("About", "Label6", {0, 1560, 4335, 855},
        "If you want the addresses that you have found to be published with this program, just send the "
        "ZRV32.dll file to me, and they will be included in the next version of this program",
        WindowText, Green);
    row("About", "Command1", {120, 2520, 4095, 315}, "OK", Grey, ButtonText);
}

void tst_Dialogs::controls()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QFETCH(uint, back);
    QFETCH(uint, fore);
    // The dialog is not shown here: geometry, captions and colours must already be right while it
    // is hidden.
    QWidget *w = control(dialog(form), name);

    // Relative to the dialog, not to the screen.
    QCOMPARE(w->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    if (auto *label = qobject_cast<QLabel *>(w)) {
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Without text interaction the address lines can be neither selected nor followed as
        // links.
        QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QCOMPARE(label->palette().color(QPalette::Window), resolveColour(back));
        QCOMPARE(label->palette().color(QPalette::WindowText), resolveColour(fore));
    } else if (auto *button = qobject_cast<GraphicalButton *>(w)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->faceColour(), resolveColour(back));
    } else {
        // Whatever is neither a label nor a GraphicalButton has to be a line edit. Its caption
        // column is empty and not compared, because its text depends on what earlier tests typed.
        auto *box = qobject_cast<QLineEdit *>(w);
        QVERIFY(box);
        QCOMPARE(box->palette().color(QPalette::Base), resolveColour(back));
        QCOMPARE(box->palette().color(QPalette::Text), resolveColour(fore));
    }
}

void tst_Dialogs::sizeOkSetsBothBoxesAndNothingElse()
{
    QWidget *form = fontDialog();
    QVERIFY(showAndWait(form));
    const QList<QFont> bystanders = bystanderFonts();
    // Copies of the boxes' own fonts with only the size replaced, so the comparison also fails if
    // OK changes the family or a style.
    QFont expectedFirst = first->font();
    QFont expectedSecond = second->font();
    expectedFirst.setPointSizeF(12);
    expectedSecond.setPointSizeF(12);

    typeInto(control<QLineEdit>(form, "Text1"), QStringLiteral("12"));
    QTest::mouseClick(control(form, "Command1"), Qt::LeftButton);

    QCOMPARE(first->font(), expectedFirst);
    QCOMPARE(second->font(), expectedSecond);
    QCOMPARE(first->font().pointSizeF(), 12.0);
    QCOMPARE(bystanderFonts(), bystanders);
    QCOMPARE(services.count("beep"), 0);
}

void tst_Dialogs::sizeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // The point size both targets must have afterwards; rows that are refused do not use it.
    QTest::addColumn<double>("size");
    QTest::newRow("whole") << "12" << true << 12.0;
    QTest::newRow("blanks around") << " 12 " << true << 12.0;
    QTest::newRow("fraction") << "10.5" << true << 10.5;
    // The nearest single precision value to 7.1 is about 7.0999999, and that is what the font must
    // get, not the double 7.1.
    QTest::newRow("single precision") << "7.1" << true << double(7.1f);
    QTest::newRow("plus sign") << "+8" << true << 8.0;
    QTest::newRow("no leading digit") << ".5" << true << 0.5;
    QTest::newRow("exponent") << "1.5E1" << true << 15.0;
    QTest::newRow("largest") << "1000" << true << 1000.0;

    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blanks only") << "   " << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("zero") << "0" << false << 0.0;
    QTest::newRow("zero fraction") << "0.0" << false << 0.0;
    QTest::newRow("negative") << "-3" << false << 0.0;
    QTest::newRow("decimal comma") << "1,5" << false << 0.0;
    QTest::newRow("with unit") << "12pt" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    // Together with the row for 1000 this fixes the limit: 1000 itself is taken, anything just
    // above it is not.
    QTest::newRow("past the largest") << "1000.5" << false << 0.0;
    // The largest single precision value is about 3.4e38, so this one cannot be held as a float at
    // all.
    QTest::newRow("past single precision") << "1e39" << false << 0.0;
    // Number parsers often accept this word and the next one, so both have to be refused on
    // purpose.
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("not a number") << "nan" << false << 0.0;
}

void tst_Dialogs::sizeTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, size);
    QWidget *form = fontDialog();
    QVERIFY(showAndWait(form));
    // A refused text leaves this snapshot as it is, so the same comparison below covers both
    // outcomes: new size or no change.
    QList<QFont> expected = targetFonts();
    if (accepted) {
        for (QFont &font : expected)
            font.setPointSizeF(size);
    }

    typeInto(control<QLineEdit>(form, "Text1"), text);
    // Shows that the box took the text unaltered, blanks and letters included. A refusal therefore
    // comes from the OK button and not from the box filtering the keys.
    QCOMPARE(control<QLineEdit>(form, "Text1")->text(), text);
    QTest::mouseClick(control(form, "Command1"), Qt::LeftButton);

    QCOMPARE(targetFonts(), expected);
    // One beep for a refused text and none for an accepted one.
    QCOMPARE(services.count("beep"), accepted ? 0 : 1);
    // Either way the dialog stays open with the text still in it, so the user can correct it.
    QVERIFY(form->isVisible());
    QCOMPARE(control<QLineEdit>(form, "Text1")->text(), text);
}

void tst_Dialogs::fontName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("installed") << "DejaVu Serif";
    // QFont keeps the family it was asked for even if no such font exists, so the name is expected
    // back as typed.
    QTest::newRow("not installed") << "No Such Font 27";
    // Unlike the size, the name is not trimmed: leading, doubled and trailing blanks all reach the
    // font.
    QTest::newRow("blanks kept") << "  DejaVu  Sans ";
}

void tst_Dialogs::fontName()
{
    QFETCH(QString, name);
    QWidget *form = fontDialog();
    QVERIFY(showAndWait(form));
    const QList<QFont> bystanders = bystanderFonts();
    QList<QFont> expected = targetFonts();
    for (QFont &font : expected)
        font.setFamily(name);

    typeInto(control<QLineEdit>(form, "Text2"), name);
    QTest::mouseClick(control(form, "Command2"), Qt::LeftButton);

    QCOMPARE(targetFonts(), expected);
    QCOMPARE(first->font().family(), name);
    QCOMPARE(second->font().family(), name);
    QCOMPARE(bystanderFonts(), bystanders);
    QCOMPARE(services.count("beep"), 0);
}

void tst_Dialogs::stylesOnlyEverTurnOn()
{
    QWidget *form = fontDialog();
    QVERIFY(showAndWait(form));
    const QList<QFont> bystanders = bystanderFonts();
    // Bold, italic and underline in that order, so that the lists below read like the row of
    // buttons.
    auto styles = [](const QFont &font) {
        return QList<bool>{font.bold(), font.italic(), font.underline()};
    };
    auto click = [&](const char *name) { QTest::mouseClick(control(form, name), Qt::LeftButton); };

    click("Command3");
    QCOMPARE(styles(first->font()), (QList<bool>{true, false, false}));
    QCOMPARE(styles(second->font()), (QList<bool>{true, false, false}));
    click("Command4");
    QCOMPARE(styles(first->font()), (QList<bool>{true, true, false}));
    QCOMPARE(styles(second->font()), (QList<bool>{true, true, false}));
    // The second press of each button must change nothing. If they toggled, the fonts would be
    // back to plain here.
    const QList<QFont> boldItalic = targetFonts();
    click("Command3");
    click("Command4");
    QCOMPARE(targetFonts(), boldItalic);
    click("Command5");
    QCOMPARE(styles(first->font()), (QList<bool>{true, true, true}));
    QCOMPARE(styles(second->font()), (QList<bool>{true, true, true}));
    // The same for Underline, pressed again with all three styles already on.
    click("Command5");
    QCOMPARE(styles(first->font()), (QList<bool>{true, true, true}));

    QCOMPARE(bystanderFonts(), bystanders);
}

void tst_Dialogs::destroyedTargetIsSkipped()
{
    QWidget *form = fontDialog();
    QVERIFY(showAndWait(form));
    // Deleting the box also takes it off the host's list of children, so cleanup does not delete
    // it a second time.
    delete first;
    first = nullptr;

    typeInto(control<QLineEdit>(form, "Text1"), QStringLiteral("14"));
    // The size and one style go through with a target gone: the remaining box gets both, and no
    // beep reports the missing one.
    QTest::mouseClick(control(form, "Command1"), Qt::LeftButton);
    QTest::mouseClick(control(form, "Command3"), Qt::LeftButton);

    QCOMPARE(second->font().pointSizeF(), 14.0);
    QVERIFY(second->font().bold());
    QCOMPARE(services.count("beep"), 0);
}

void tst_Dialogs::textBoxesTakeLongText_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("size") << "Text1";
    QTest::newRow("name") << "Text2";
}

void tst_Dialogs::textBoxesTakeLongText()
{
    QFETCH(QString, box);
    QWidget *form = fontDialog();
    QVERIFY(showAndWait(form));
    auto *edit = control<QLineEdit>(form, box);
    // Longer than QLineEdit's default limit of 32767 characters, so a box left at the default
    // would cut the text and fail.
    const QString text(40000, QLatin1Char('7'));
    QApplication::clipboard()->setText(text);

    // Empties the box and gives it the focus. The long text is then pasted, which spares 40000
    // separate key events.
    typeInto(edit, QString());
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(edit->text().size(), text.size());
}

void tst_Dialogs::puttingAwayKeepsTheOneWindow_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("button");
    QTest::newRow("Font DONE") << "Font" << "Command6";
    // An empty button name stands for closing the window itself, as its frame or the window
    // manager would.
    QTest::newRow("Font closed by the frame") << "Font" << "";
    QTest::newRow("About OK") << "About" << "Command1";
    QTest::newRow("About closed by the frame") << "About" << "";
}

void tst_Dialogs::puttingAwayKeepsTheOneWindow()
{
    QFETCH(QString, form);
    QFETCH(QString, button);
    // A QPointer turns null if the dialog is deleted, so the check after putting it away can tell
    // deleted from hidden.
    QPointer<QWidget> window = dialog(form);
    QVERIFY(showAndWait(window));
    int n = 0;
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        typeInto(edit, QStringLiteral("typed %1").arg(++n));
    const QStringList texts = textsOf(window);
    const QRect geometry = window->geometry();

    if (button.isEmpty())
        QVERIFY(!window->close());
    else
        QTest::mouseClick(control(window, button), Qt::LeftButton);
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCOMPARE(dialog(form), window.data());

    // Back to the main window, and from there to the dialog again.
    host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    QVERIFY(showAndWait(dialog(form)));
    // Shown again while already visible, which must neither make a second window nor move this
    // one.
    QVERIFY(showAndWait(dialog(form)));
    QCOMPARE(dialog(form), window.data());
    QCOMPARE(topLevelCount(window->metaObject()), 1);
    QCOMPARE(window->geometry(), geometry);
    QCOMPARE(textsOf(window), texts);
}

void tst_Dialogs::escapeDoesNothing_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Font in the size box") << "Font" << "Text1";
    QTest::newRow("Font on the size OK") << "Font" << "Command1";
    QTest::newRow("Font on DONE") << "Font" << "Command6";
    QTest::newRow("About on OK") << "About" << "Command1";
}

void tst_Dialogs::escapeDoesNothing()
{
    QFETCH(QString, form);
    QFETCH(QString, focus);
    QWidget *window = dialog(form);
    QVERIFY(showAndWait(window));
    // Only the Font dialog has a Text1. A valid size is put in so that an unwanted press of its OK
    // would change the fonts and be noticed.
    if (auto *size = window->findChild<QLineEdit *>(QStringLiteral("Text1")))
        typeInto(size, QStringLiteral("12"));
    // Comes after the typing, which left the focus in Text1, and moves it by Tab so that no button
    // is clicked on the way.
    QVERIFY(tabTo(focus));
    const QList<QFont> fonts = targetFonts();
    const QStringList texts = textsOf(window);
    ButtonSpies spies(window);

    // A QDialog closes on Escape unless told otherwise; here the window, focus, texts and fonts
    // must all stay the same.
    pressOnFocus(Qt::Key_Escape);

    QVERIFY(window->isVisible());
    QCOMPARE(spies.presses(), QStringList());
    QCOMPARE(focusName(), focus);
    QCOMPARE(textsOf(window), texts);
    QCOMPARE(targetFonts(), fonts);
}

void tst_Dialogs::enterPressesOnlyTheFocusedButton_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    // The object name of the one button that must be pressed, or empty if the key must press none.
    QTest::addColumn<QString>("pressed");
    // In a text box Return must not set off a default button, which a QDialog would otherwise pick
    // by itself.
    QTest::newRow("Return in the size box") << "Font" << "Text1" << int(Qt::Key_Return) << "";
    // Return and the keypad's Enter are different key codes in Qt, so both are tried.
    QTest::newRow("keypad Enter in the size box") << "Font" << "Text1" << int(Qt::Key_Enter) << "";
    QTest::newRow("Return in the name box") << "Font" << "Text2" << int(Qt::Key_Return) << "";
    QTest::newRow("Return on the size OK") << "Font" << "Command1" << int(Qt::Key_Return) << "Command1";
    QTest::newRow("Enter on Bold") << "Font" << "Command3" << int(Qt::Key_Enter) << "Command3";
    QTest::newRow("Return on DONE") << "Font" << "Command6" << int(Qt::Key_Return) << "Command6";
    QTest::newRow("Return on About OK") << "About" << "Command1" << int(Qt::Key_Return) << "Command1";
}

void tst_Dialogs::enterPressesOnlyTheFocusedButton()
{
    QFETCH(QString, form);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, pressed);
    QWidget *window = dialog(form);
    QVERIFY(showAndWait(window));
    if (auto *size = window->findChild<QLineEdit *>(QStringLiteral("Text1")))
        typeInto(size, QStringLiteral("12"));
    QVERIFY(tabTo(focus));
    const QList<QFont> fonts = targetFonts();
    ButtonSpies spies(window);

    pressOnFocus(key);

    QCOMPARE(spies.presses(), pressed.isEmpty() ? QStringList() : QStringList{pressed});
    // Checked only when no button is due: a pressed button may rightly hide the window, as DONE
    // does, or change the fonts, as Bold does.
    if (pressed.isEmpty()) {
        QVERIFY(window->isVisible());
        QCOMPARE(targetFonts(), fonts);
    }
}

void tst_Dialogs::clickingALabelDoesNothing_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("label");
    // The labels of each dialog are listed by name, so a label added to a dialog needs its entry
    // here to be covered.
    for (const char *label : {"Label1", "Label2"})
        QTest::addRow("Font %s", label) << "Font" << label;
    for (const char *label : {"Label1", "Label2", "Label5", "Label3", "Label4", "Label6"})
        QTest::addRow("About %s", label) << "About" << label;
}

void tst_Dialogs::clickingALabelDoesNothing()
{
    QFETCH(QString, form);
    QFETCH(QString, label);
    QWidget *window = dialog(form);
    QVERIFY(showAndWait(window));
    const QString focus = focusName();
    const QStringList texts = textsOf(window);
    const QList<QFont> fonts = targetFonts();
    // Made after the dialog is shown and before the clicks, so only presses caused by clicking the
    // label are counted.
    ButtonSpies spies(window);

    QWidget *target = control(window, label);
    QTest::mouseClick(target, Qt::LeftButton);
    // A double click arrives as events of its own kind, so it is tried apart from the single one.
    QTest::mouseDClick(target, Qt::LeftButton);

    QVERIFY(window->isVisible());
    // Clicking a label must not take the focus away from the control that had it.
    QCOMPARE(focusName(), focus);
    QCOMPARE(spies.presses(), QStringList());
    QCOMPARE(textsOf(window), texts);
    QCOMPARE(targetFonts(), fonts);
    QCOMPARE(services.count("beep"), 0);
}

// Supplies a main() that creates the QApplication and runs the slots. The moc file is included
// after it because a class with Q_OBJECT declared in a source file needs its generated code in the
// same file.
QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
