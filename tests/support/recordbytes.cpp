/*
 * Makes record bytes by two routes: byte texts are laid out here from the model's widths, while
 * UTF-16 texts pass through Zapis, so a test can hold one against the other.
 */
#include "recordbytes.h"

#include "modelfile.h"

#include "recordfile.h"
#include "zapis.h"

#include <algorithm>
#include <iterator>

namespace zrvtest {

std::string record(std::string_view name, std::string_view description, std::string_view value,
                   std::string_view addresses)
{
    // The widths as the data file has them, not as the record code says.
    std::string bytes;
    const std::string_view texts[] = {name, description, value, addresses};
    for (std::size_t f = 0; f < std::size(texts); ++f) {
        // A name of 3 bytes gets 27 blanks and one of 35 loses its last 5; the widths 30, 30, 15
        // and 100 make 175 bytes in all.
        std::string field(texts[f].substr(0, std::min(modelfile::kWidths[f], texts[f].size())));
        field.resize(modelfile::kWidths[f], ' ');
        bytes += field;
    }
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
