#include "gamecheck.h"

namespace zrv {

namespace {

class SystemGames : public GameCheckOpener {
public:
    ProcessSearch processesNamed(std::string_view name) override { return zrv::processesNamed(name); }

    GameOpening open(std::uint32_t pid) override
    {
        ProcessOpening opened = openProcessMemory(pid);
        if (!opened.memory)
            return {nullptr, std::move(opened.error)};
        // Checked by the tool's engine once it is below the window.
        return {nullptr, {"This build does not read games yet.", false}};
    }
};

} // namespace

std::unique_ptr<GameCheckOpener> systemGameCheckOpener()
{
    return std::make_unique<SystemGames>();
}

} // namespace zrv
