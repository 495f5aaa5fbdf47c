#include "form1.h"

#include "accessibility.h"
#include "colours.h"
#include "controls.h"
#include "graphicalbutton.h"
#include "twips.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

namespace zrv {

Form1 *Form1::instance()
{
    static QPointer<Form1> window;
    if (!window) {
        window = new Form1;
        // Unowned, so deleted by hand, as the application ends.
        qAddPostRoutine([] { delete window; });
    }
    return window;
}

Form1::Form1()
{
    // Create, in tab order.
    Label1 = makeLabel(QStringLiteral("Zorvantic"), this);
    Label2 = makeLabel(QStringLiteral("1.1"), this);
    Label5 = makeLabel(QStringLiteral("By Quennet27"), this);
    Label3 = makeLabel(QStringLiteral("quennet27@example.com"), this);
    Label4 = makeLabel(QStringLiteral("http://www.example.com/zorvantic/"), this);
    Label6 = makeLabel(QStringLiteral("If you want the addresses that you have found to be published with this "
                                      "program, just send the ZRV32.dll file to me, and they will be included in "
                                      "the next version of this program"),
                       this);
    Command1 = new GraphicalButton(QStringLiteral("OK"), colour::Grey, this);

    // Configure.
    setWindowTitle(QStringLiteral("About Zorvantic - ZRV"));
    applyColours(this, colour::WindowText, colour::HighlightText);
    placeWindow(this, 5250, 1725, 4290, 2940);

    // The labels are 45 twips wider than the box, which cuts their right edge.
    placeControls({
        {Label1, "Label1", QRect(0, 120, 4335, 255)},
        {Label2, "Label2", QRect(0, 360, 4335, 255)},
        {Label5, "Label5", QRect(0, 600, 4335, 255)},
        {Label3, "Label3", QRect(0, 840, 4335, 255)},
        {Label4, "Label4", QRect(0, 1200, 4335, 255)},
        {Label6, "Label6", QRect(0, 1560, 4335, 855)},
        {Command1, "Command1", QRect(120, 2520, 4095, 315)},
    });

    applyColours(Label1, colour::ButtonText, colour::HighlightText);
    applyColours(Label2, colour::ButtonText, colour::White);
    applyColours(Label5, colour::MenuText, colour::Green);
    applyColours(Label3, colour::ButtonText, colour::Green);
    applyColours(Label4, colour::ButtonText, colour::Green);
    applyColours(Label6, colour::WindowText, colour::Green);
    Label6->setWordWrap(true);
    // Text is laid out in the part of each label the box shows, so a wrapped
    // line of Label6 is never cut by the box's right edge.
    for (QLabel *label : {Label1, Label2, Label5, Label3, Label4, Label6}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setContentsMargins(0, 0, twipsToPixels(4335 - 4290), 0);
    }

    setAccessibleRole(this, WindowRole::Dialog);

    // The only control that takes the focus.
    Command1->setFocus();

    // Connect.
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
}

void Form1::Command1_Click()
{
    hide();
}

} // namespace zrv
