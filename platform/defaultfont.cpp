#include "defaultfont.h"

#include <QApplication>
#include <QFont>

namespace zrv {

QFont defaultFont()
{
#ifdef Q_OS_WIN
    // Windows has the face the windows were laid out in. Where it is missing
    // (wine has no MS Sans Serif of its own size 8 on every set-up), the
    // faces Windows itself puts in its place come next, at the same height.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setPointSize(8);
#else
    // A face narrow enough for the counter ("Game  12of 34") to fit its
    // 65-pixel label, and still clear at 10 pixels.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(10);
#endif
    return font;
}

void installDefaultFont()
{
    QApplication::setFont(defaultFont());
}

} // namespace zrv
