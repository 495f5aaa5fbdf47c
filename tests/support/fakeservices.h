// Records the beeps, message boxes and the program's end in a log instead of
// making them, so the record cursor and the windows run without a desktop.
#pragma once

#include "services.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zrvtest {

using Log = std::vector<std::string>;

class FakeServices : public zrv::PlatformServices {
public:
    FakeServices() : m_log(m_ownLog) {} // a log of its own, not shared with a view
    explicit FakeServices(Log &log) : m_log(log) {}
    FakeServices(const FakeServices &) = delete;
    void beep() override { m_log.push_back("beep"); }
    void messageBox(const std::string &text) override { m_log.push_back("box:" + text); }
    void endProgram() override { m_log.push_back("end"); }

    const Log &log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    int count(const std::string &entry) const { return int(std::count(m_log.begin(), m_log.end(), entry)); }

private:
    Log m_ownLog;
    Log &m_log;
};

} // namespace zrvtest
