#include "defaultfont.h"

#include <QApplication>
#include <QFont>

namespace zrv {

QFont defaultFont()
{
    // A face narrow enough for the captions to fit their boxes, and still
    // clear at 10 pixels.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(10);
    // Every property is the program's own, so none comes from a font the
    // desktop sets for the application or for a kind of control.
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

void installDefaultFont()
{
    QApplication::setFont(defaultFont());
}

} // namespace zrv
