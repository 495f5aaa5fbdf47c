#include "defaultfont.h"

#include <QApplication>
#include <QFont>

namespace zrv {

QFont defaultFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    return font;
}

void installDefaultFont()
{
    QApplication::setFont(defaultFont());
}

} // namespace zrv
