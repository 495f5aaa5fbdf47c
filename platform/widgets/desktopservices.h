// The desktop's beep, message box and program end, on Qt.
#pragma once

#include "services.h"

namespace zrv {

class DesktopServices : public PlatformServices {
public:
    void beep() override;
    void messageBox(const std::string &text) override;
    void endProgram() override;
};

} // namespace zrv
