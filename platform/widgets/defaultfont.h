// The font every control starts in. The windows are laid out in fixed pixel
// boxes 17 pixels high, so the font is chosen by pixel size to fit them.
#pragma once

namespace zrv {

// Makes that font the application's; call once the QApplication exists.
void installDefaultFont();

} // namespace zrv
