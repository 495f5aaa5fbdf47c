#include "defaultfont.h"

#include <QApplication>
#include <QFont>

namespace zrv {

QFont defaultFont()
{
    // A face narrow enough for the counter ("Game  12of 34") to fit its
    // 65-pixel label, and still clear at 10 pixels.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(10);
    return font;
}

void installDefaultFont()
{
    QApplication::setFont(defaultFont());
}

} // namespace zrv
