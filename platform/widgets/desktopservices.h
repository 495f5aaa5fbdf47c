// The desktop's beep, message box, program end and file dialog, on Qt.
#pragma once

#include "services.h"

namespace zrv {

class DesktopServices : public PlatformServices {
public:
    void beep() override;
    void messageBox(const std::string &text) override;
    void endProgram() override;
    std::optional<std::string> askWhereToKeep(const std::string &fileName) override;
};

} // namespace zrv
