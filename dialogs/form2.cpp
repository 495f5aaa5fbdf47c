#include "form2.h"

#include "accessibility.h"
#include "colours.h"
#include "controls.h"
#include "graphicalbutton.h"
#include "services.h"
#include "textops.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>

#include <iterator>
#include <limits>
#include <optional>

namespace zrv {

namespace {

// The largest size the boxes take. A 1000-point character is over 1300 pixels
// high at 96 dpi, taller than any screen the boxes are shown on, so a larger
// one shows nothing more; it would only make the font engine build huge glyph
// outlines and caches for every character typed.
constexpr double kMaxPointSize = 1000.0;

} // namespace

Form2::Form2(PlatformServices &services)
    : m_services(services)
{
    // Create, in tab order.
    Label1 = makeLabel(QStringLiteral("Font Size:"), this);
    Text1 = new QLineEdit(this);
    Command1 = new GraphicalButton(QStringLiteral("OK"), colour::AppWorkspace, this);
    Label2 = makeLabel(QStringLiteral("Font Name:"), this);
    Text2 = new QLineEdit(this);
    Command2 = new GraphicalButton(QStringLiteral("OK"), colour::AppWorkspace, this);
    Command3 = new GraphicalButton(QStringLiteral("Bold"), colour::AppWorkspace, this);
    Command4 = new GraphicalButton(QStringLiteral("Italic"), colour::AppWorkspace, this);
    Command5 = new GraphicalButton(QStringLiteral("Underline"), colour::Grey, this);
    Command6 = new GraphicalButton(QStringLiteral("DONE"), colour::AppWorkspace, this);

    // Configure.
    setWindowTitle(QStringLiteral("Font"));
    applyColours(this, colour::MenuText, colour::Green);
    placeWindow(this, 5805, 6330, 4680, 1830);

    placeControls({
        {Label1, "Label1", QRect(120, 120, 735, 255)},
        {Text1, "Text1", QRect(960, 120, 2415, 285)},
        {Command1, "Command1", QRect(3600, 120, 975, 255)},
        {Label2, "Label2", QRect(120, 600, 855, 255)},
        {Text2, "Text2", QRect(1080, 600, 2415, 285)},
        {Command2, "Command2", QRect(3600, 600, 975, 255)},
        {Command3, "Command3", QRect(240, 1080, 1095, 255)},
        {Command4, "Command4", QRect(1680, 1080, 1215, 255)},
        {Command5, "Command5", QRect(3240, 1080, 1215, 255)},
        {Command6, "Command6", QRect(1680, 1440, 1215, 255)},
    });

    applyColours(Label1, colour::ButtonText, colour::Green);
    applyEntryColours(Text1, colour::WindowFrame, colour::Red);
    applyColours(Label2, colour::ButtonText, colour::Green);
    applyEntryColours(Text2, colour::MenuText, colour::Red);
    // QLineEdit stops at 32767 characters unless told otherwise; the boxes take any text.
    Text1->setMaxLength(std::numeric_limits<int>::max());
    Text2->setMaxLength(std::numeric_limits<int>::max());

    setAccessibleRole(this, WindowRole::Dialog);
    nameAfterLabel(Label1, Text1);
    nameAfterLabel(Label2, Text2);
    // Both read "OK" on screen; a screen reader tells them apart by what they apply.
    Command1->setAccessibleName(QStringLiteral("Apply font size"));
    Command2->setAccessibleName(QStringLiteral("Apply font name"));

    chainTabOrder({Text1, Command1, Text2, Command2, Command3, Command4, Command5, Command6});
    // The first control in tab order that can take the focus; kept while the
    // dialog is hidden, so it only decides the first showing.
    Text1->setFocus();

    // Connect.
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form2::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form2::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form2::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form2::Command6_Click);
}

void Form2::setFontTargets(QWidget *first, QWidget *second)
{
    m_first = first;
    m_second = second;
}

void Form2::Command1_Click()
{
    const std::optional<float> size = textToSingle(Text1->text().toStdU16String());
    if (!size || !(*size > 0.0f) || double(*size) > kMaxPointSize) {
        m_services.beep();
        return;
    }
    applyToTargets([&](QFont &font) { font.setPointSizeF(double(*size)); });
}

void Form2::Command2_Click()
{
    const QString name = Text2->text();
    applyToTargets([&](QFont &font) { font.setFamily(name); });
}

void Form2::Command3_Click()
{
    applyToTargets([](QFont &font) { font.setBold(true); });
}

void Form2::Command4_Click()
{
    applyToTargets([](QFont &font) { font.setItalic(true); });
}

void Form2::Command5_Click()
{
    applyToTargets([](QFont &font) { font.setUnderline(true); });
}

void Form2::Command6_Click()
{
    hide();
}

void Form2::applyToTargets(const std::function<void(QFont &)> &change)
{
    for (QWidget *target : {m_first.data(), m_second.data()}) {
        if (!target)
            continue;
        QFont font = target->font();
        change(font);
        target->setFont(font);
    }
}

} // namespace zrv
