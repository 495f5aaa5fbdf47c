#include "defaultfont.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace zrv {

QFont defaultFont()
{
#ifdef Q_OS_WIN
    // The face the windows were laid out in, where the system has it (wine,
    // for one, has the name but no face behind it, and Qt would take any face).
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPointSize(8);
        return font;
    }
#endif
    // A face narrow enough for the counter ("Game  12of 34") to fit its
    // 65-pixel label, and still clear at 10 pixels; Arial has its metrics.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setPixelSize(10);
    return font;
}

void installDefaultFont()
{
    QApplication::setFont(defaultFont());
}

} // namespace zrv
