// libFuzzer target: a cheat table of any bytes. Nothing may crash; a table
// that is read gives a record, and that record, written as a table and read
// back, must give itself again with nothing left out: every address, chain
// and comment line the import took comes back the same.
#include "cheattable.h"
#include "inputerror.h"
#include "zapis.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char *what, const std::string &table)
{
    std::fprintf(stderr, "%s; the table written:\n%s\n", what, table.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace zrv::tool;
    zrv::Zapis record;
    try {
        recordFromTable(readCheatTable(std::string_view(reinterpret_cast<const char *>(data), size)), "Game", record);
    } catch (const InputError &) {
        return 0;
    }
    std::ostringstream table;
    writeCheatTable(record, table);
    zrv::Zapis again;
    TableImport imported;
    try {
        imported = recordFromTable(readCheatTable(table.str()), "Game", again);
    } catch (const InputError &e) {
        fail(e.what(), table.str());
    }
    if (!imported.leftOut.empty())
        fail(("left out: " + imported.leftOut.front()).c_str(), table.str());
    if (!(again == record))
        fail("the record read back differs", table.str());
    return 0;
}
