#include "merge.h"

#include "textops.h"

#include <map>
#include <set>
#include <string_view>

namespace zrv::tool {

namespace {

// Windows-1252 has case pairs only in ASCII, Latin-1 and five letters of 0x8A..0x9F.
char16_t foldCase(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return char16_t(c + 0x20);
    switch (c) {
    case 0x0160: return 0x0161; // S caron
    case 0x0152: return 0x0153; // OE
    case 0x017D: return 0x017E; // Z caron
    case 0x0178: return 0x00FF; // Y diaeresis
    default: return c;
    }
}

std::u16string nameKey(const Zapis &z)
{
    std::u16string key;
    for (char16_t c : z[Field::Ime]) {
        if (c != u' ')
            key.push_back(foldCase(c));
    }
    return key;
}

std::string contentKey(const Zapis &z)
{
    const auto bytes = z.toBytes();
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

} // namespace

MergeResult merge(const Notebook &first, const Notebook &second)
{
    MergeResult result;
    std::set<std::string> contents;
    std::map<std::u16string, std::vector<std::size_t>> byName; // merged record numbers

    auto add = [&](const Zapis &z, int input, std::size_t number) {
        result.merged.records.push_back(z);
        result.sources.push_back({input, number});
        contents.insert(contentKey(z));
        byName[nameKey(z)].push_back(result.merged.records.size());
    };

    for (std::size_t i = 0; i < first.records.size(); ++i)
        add(first.records[i], 0, i + 1);
    for (std::size_t i = 0; i < second.records.size(); ++i) {
        const Zapis &z = second.records[i];
        if (contents.count(contentKey(z))) {
            ++result.alreadyThere;
            continue;
        }
        // A record without a name is not a game's, and clashes with none.
        const std::u16string key = nameKey(z);
        const auto same = key.empty() ? byName.end() : byName.find(key);
        const std::vector<std::size_t> earlier = same == byName.end() ? std::vector<std::size_t>() : same->second;
        add(z, 1, i + 1);
        for (std::size_t e : earlier)
            result.conflicts.push_back({std::u16string(trimBlanks(z[Field::Ime])), e, result.merged.records.size()});
    }
    return result;
}

} // namespace zrv::tool
