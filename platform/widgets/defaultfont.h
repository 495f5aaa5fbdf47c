// The font every control starts in. The windows are laid out in fixed pixel
// boxes 17 pixels high, so the font is chosen by pixel size to fit them.
#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QFont;
QT_END_NAMESPACE

namespace zrv {

QFont defaultFont();
// Makes defaultFont() the application's font; call once the QApplication exists.
void installDefaultFont();

} // namespace zrv
