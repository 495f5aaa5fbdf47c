// Records the beeps, message boxes and the program's end in a log instead of
// making them, so the record cursor runs without a desktop.
#pragma once

#include "platform/services.h"

#include <string>
#include <vector>

namespace zrvtest {

using Log = std::vector<std::string>;

class FakeServices : public zrv::PlatformServices {
public:
    explicit FakeServices(Log &log) : m_log(log) {}
    void beep() override { m_log.push_back("beep"); }
    void messageBox(const std::string &text) override { m_log.push_back("box:" + text); }
    void endProgram() override { m_log.push_back("end"); }

private:
    Log &m_log;
};

} // namespace zrvtest
