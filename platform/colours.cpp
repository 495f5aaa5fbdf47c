#include "colours.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace zrv {

namespace {

// The standard scheme: the system colours the windows use are black, except
// the application workspace (grey) and highlighted text (white). Any other
// system colour also resolves to black.
QColor systemColour(unsigned index)
{
    switch (index) {
    case 12: return QColor(0x80, 0x80, 0x80);
    case 14: return QColor(0xFF, 0xFF, 0xFF);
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
