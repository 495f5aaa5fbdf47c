#include "gamecheck.h"

#include "checkedgame.h"

#include <algorithm>
#include <utility>

namespace zrv {

namespace {

class SystemCheck : public GameCheck {
public:
    SystemCheck(std::unique_ptr<ProcessMemory> memory, std::uint32_t pid)
        : m_memory(std::move(memory)), m_game(m_memory, pid), m_pid(pid)
    {
    }

    CheckRows check(const std::string &addresses) override
    {
        const CheckReport report = m_game.check(addresses);
        CheckRows rows;
        for (const LineCheck &line : report.lines) {
            rows.rows.push_back({line.line, lineText(line), line.bytes.has_value()});
            rows.gone = rows.gone || (line.error && line.error->outcome == ReadOutcome::Gone);
        }
        // An ended game's modules are not found, which reads no memory: it is
        // gone when it cannot be opened again, for no rule's sake.
        const bool noneRead = std::none_of(rows.rows.begin(), rows.rows.end(), [](const CheckRow &r) { return r.holds; });
        if (!rows.gone && noneRead) {
            const ProcessOpening again = openProcessMemory(m_pid);
            rows.gone = !again.memory && !again.error.refused;
        }
        return rows;
    }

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
