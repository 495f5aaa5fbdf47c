#include "recordbytes.h"

#include "recordfile.h"
#include "zapis.h"

#include <algorithm>

namespace zrvtest {

std::string record(std::string_view name, std::string_view description, std::string_view value,
                   std::string_view addresses)
{
    std::string bytes;
    auto field = [&](std::string_view text, std::size_t width) {
        std::string f(text.substr(0, std::min(width, text.size())));
        f.resize(width, ' ');
        bytes += f;
    };
    // The widths as the data file has them, not as the record code says.
    field(name, 30);
    field(description, 30);
    field(value, 15);
    field(addresses, 100);
    return bytes;
}

std::string record(std::u16string_view name, std::u16string_view description, std::u16string_view value,
                   std::u16string_view addresses)
{
    zrv::Zapis z;
    z.assign(zrv::Field::Ime, name);
    z.assign(zrv::Field::Adresa, description);
    z.assign(zrv::Field::Telefon, value);
    z.assign(zrv::Field::Komentar, addresses);
    return bytesOf(z);
}

std::string bytesOf(const zrv::Zapis &z)
{
    const auto b = z.toBytes();
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

zrv::Zapis readRecord(zrv::RecordFile &file, std::int32_t n)
{
    zrv::Zapis z;
    file.read(n, z);
    return z;
}

} // namespace zrvtest
