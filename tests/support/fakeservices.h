// Records the beeps, message boxes, the program's end and the questions where
// to keep a copy in a log instead of making them, so the record cursor and the windows run without a desktop.
#pragma once

#include "services.h"

#include <algorithm>
#include <optional>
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
    std::optional<std::string> askWhereToKeep(const std::string &fileName) override
    {
        m_log.push_back("ask:" + fileName);
        return keepAt;
    }

    // What askWhereToKeep answers: the name the user chose, or nothing (cancelled).
    std::optional<std::string> keepAt;

    const Log &log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    int count(const std::string &entry) const { return int(std::count(m_log.begin(), m_log.end(), entry)); }

private:
    Log m_ownLog;
    Log &m_log;
};

} // namespace zrvtest
