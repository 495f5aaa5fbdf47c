#include "colours.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace zrv {

namespace {

// The standard scheme: the system colours the windows name are black, except
// the application workspace (grey), highlighted text and the window background
// of a plain text box (white). The 3D colours frame the entry boxes and face
// the scroll bar and the status bar.
// Any other system colour resolves to black.
QColor systemColour(unsigned index)
{
    switch (index) {
    case 5: return QColor(0xFF, 0xFF, 0xFF);
    case 12: return QColor(0x80, 0x80, 0x80);
    case 14: return QColor(0xFF, 0xFF, 0xFF);
    case 15: return QColor(0xC0, 0xC0, 0xC0);
    case 16: return QColor(0x80, 0x80, 0x80);
    case 20: return QColor(0xFF, 0xFF, 0xFF);
    default: return QColor(0, 0, 0);
    }
}

} // namespace

QColor resolveColour(std::uint32_t value)
{
    if (value & 0x80000000u)
        return systemColour(value & 0xFFu);
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QPalette facePalette()
{
    QPalette pal;
    const QColor face = resolveColour(colour::ButtonFace);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base, QPalette::Midlight})
        pal.setColor(role, face);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, resolveColour(colour::ButtonText));
    pal.setColor(QPalette::Light, resolveColour(colour::ButtonHighlight));
    pal.setColor(QPalette::Mid, resolveColour(colour::ButtonShadow));
    pal.setColor(QPalette::Dark, resolveColour(colour::ButtonShadow));
    pal.setColor(QPalette::Shadow, resolveColour(colour::Black));
    return pal;
}

void applyEntryColours(QWidget *widget, std::uint32_t back, std::uint32_t fore)
{
    applyColours(widget, back, fore);
    // The frame is drawn from the window colour: the box keeps the desktop's
    // grey 3D edge whatever its own background.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, resolveColour(colour::ButtonFace));
    widget->setPalette(pal);
}

void applyColours(QWidget *widget, std::uint32_t back, std::uint32_t fore)
{
    QPalette pal = widget->palette();
    const QColor b = resolveColour(back);
    const QColor f = resolveColour(fore);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, b);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, f);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

} // namespace zrv
