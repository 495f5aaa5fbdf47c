// What the program asks of its desktop besides files: the beep, the
// application's message box, and ending the program. Kept free of any toolkit
// so the record logic can be driven without a window.
#pragma once

#include <optional>
#include <string>

namespace zrv {

inline constexpr const char *kApplicationTitle = "Trelvane";

class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    virtual void beep() = 0;
    // Modal, plain text, one OK button, no icon, captioned kApplicationTitle;
    // returns once the user closed it. text is UTF-8.
    virtual void messageBox(const std::string &text) = 0;
    // Ends the program with every window; no further handler of the program runs.
    virtual void endProgram() = 0;

    // Asks where to keep a copy of the notebook, offering fileName in the
    // user's documents folder: the full name chosen (UTF-8; a file there is
    // to be replaced, which the asking has confirmed), nothing when the user
    // called it off.
    virtual std::optional<std::string> askWhereToKeep(const std::string &fileName) = 0;
};

} // namespace zrv
