#include "gamecheck.h"

#include "checkedgame.h"

#include <utility>
#include <vector>

namespace zrv {

namespace {

class SystemCheck : public GameCheck {
public:
    SystemCheck(std::unique_ptr<ProcessMemory> memory, std::uint32_t pid)
        // An ended game's modules are not found, which reads no memory: it is
        // gone when it cannot be opened again, for no rule's sake.
        : m_memory(std::move(memory)), m_game(m_memory, pid, kReadLimit, [pid] {
            const ProcessOpening again = openProcessMemory(pid);
            return !again.memory && !again.error.refused;
        }), m_pid(pid)
    {
    }

    void setAddresses(const std::string &addresses) override { m_prepared = CheckedGame::prepare(addresses); }

    void start(std::function<void()> onEnded) override { m_game.start(m_prepared, {}, std::move(onEnded)); }

    std::optional<CheckRows> poll() override
    {
        std::optional<CheckReport> report = m_game.poll();
        if (!report)
            return std::nullopt;
        const std::size_t count = report->lines.size();
        m_lastRows.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const LineCheck &line = report->lines[i];
            // A line read as before keeps its words, which are not made again.
            if (i < m_last.lines.size() && m_last.lines[i] == line)
                continue;
            m_lastRows[i] = {line.line, lineText(line), line.bytes.has_value()};
        }
        m_last = std::move(*report);
        return CheckRows{m_lastRows, m_last.gone};
    }

    std::chrono::steady_clock::time_point pollBy() const override { return m_game.pollBy(); }

    Signing sign(const std::string &addresses, std::size_t line) override
    {
        // A game of its own, whose worker reads the image while the checks
        // go on with theirs.
        CheckedGame game(m_memory, m_pid);
        return signAddressLine(game, addresses, line);
    }

private:
    std::shared_ptr<ProcessMemory> m_memory;
    CheckedGame m_game;
    PreparedCheck m_prepared;
    // The last report polled, and its rows.
    CheckReport m_last;
    std::vector<CheckRow> m_lastRows;
    std::uint32_t m_pid;
};

class SystemGames : public GameCheckOpener {
public:
    ProcessSearch processesNamed(std::string_view name) override { return zrv::processesNamed(name); }

    GameOpening open(std::uint32_t pid) override
    {
        ProcessOpening opened = openProcessMemory(pid);
        if (!opened.memory)
            return {nullptr, std::move(opened.error)};
        return {std::make_unique<SystemCheck>(std::move(opened.memory), pid), {}};
    }
};

} // namespace

std::unique_ptr<GameCheckOpener> systemGameCheckOpener()
{
    return std::make_unique<SystemGames>();
}

} // namespace zrv
