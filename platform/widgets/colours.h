// Colours as the windows are designed with them: 0x00BBGGRR for a fixed
// colour, 0x800000nn for system colour nn. System colours resolve to one fixed
// scheme, not the desktop's theme, so the windows look the same everywhere.
#pragma once

#include <QtGlobal>

#include <cstdint>

QT_BEGIN_NAMESPACE
class QColor;
class QPalette;
class QWidget;
QT_END_NAMESPACE

namespace zrv {

namespace colour {
inline constexpr std::uint32_t Black = 0x00000000;
inline constexpr std::uint32_t Red = 0x000000FF;
inline constexpr std::uint32_t Green = 0x0000FF00;
inline constexpr std::uint32_t White = 0x00FFFFFF;
inline constexpr std::uint32_t DarkGrey = 0x00404040;
inline constexpr std::uint32_t Grey = 0x00808080;
inline constexpr std::uint32_t WindowBackground = 0x80000005;
inline constexpr std::uint32_t WindowFrame = 0x80000006;
inline constexpr std::uint32_t MenuText = 0x80000007;
inline constexpr std::uint32_t WindowText = 0x80000008;
inline constexpr std::uint32_t AppWorkspace = 0x8000000C;
inline constexpr std::uint32_t HighlightText = 0x8000000E;
inline constexpr std::uint32_t ButtonFace = 0x8000000F;
inline constexpr std::uint32_t ButtonShadow = 0x80000010;
inline constexpr std::uint32_t ButtonText = 0x80000012;
inline constexpr std::uint32_t ButtonHighlight = 0x80000014;
} // namespace colour

QColor resolveColour(std::uint32_t value);

// Paints widget's background in back (for labels and windows) and its text in fore.
void applyColours(QWidget *widget, std::uint32_t back, std::uint32_t fore);
// The same for a text box, whose frame keeps the grey 3D edge.
void applyEntryColours(QWidget *widget, std::uint32_t back, std::uint32_t fore);
// Grey 3D face with black text, for scroll bars and the status bar.
QPalette facePalette();

} // namespace zrv
