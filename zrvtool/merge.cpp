#include "merge.h"

#include "recordstream.h"

#include "osfile.h"
#include "textops.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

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
    for (char16_t c : z.Ime) {
        if (c != u' ')
            key.push_back(foldCase(c));
    }
    return key;
}

std::size_t contentHash(const RecordBytes &bytes)
{
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

class Merger {
public:
    Merger(RecordStream &first, RecordStream &second, NewFile &out) : m_inputs{&first, &second}, m_out(out) {}

    MergeSummary run()
    {
        while (const RecordBytes *bytes = m_inputs[0]->next())
            add(*bytes, {0, m_summary.total + 1});
        std::uint64_t number = 0;
        while (const RecordBytes *bytes = m_inputs[1]->next()) {
            ++number;
            offer(*bytes, number);
        }
        return m_summary;
    }

private:
    void add(const RecordBytes &bytes, MergeSource source)
    {
        m_out.write(bytes);
        const std::uint64_t merged = ++m_summary.total;
        if (source.input == 1) {
            ++m_summary.fromSecond;
            m_secondRecords.push_back(source.record);
        }
        m_byContent.emplace(contentHash(bytes), merged);
        const std::u16string key = nameKey(Zapis::fromBytes(bytes));
        // A record without a name is not a game's, and clashes with none.
        if (!key.empty())
            m_byName.emplace(std::hash<std::u16string>()(key), merged);
    }

    void offer(const RecordBytes &bytes, std::uint64_t number)
    {
        const auto sameContent = m_byContent.equal_range(contentHash(bytes));
        for (auto it = sameContent.first; it != sameContent.second; ++it) {
            if (recordAt(it->second) == bytes) {
                ++m_summary.alreadyThere;
                return;
            }
        }
        const Zapis record = Zapis::fromBytes(bytes);
        const std::u16string key = nameKey(record);
        std::vector<std::uint64_t> earlier;
        if (!key.empty()) {
            const auto sameName = m_byName.equal_range(std::hash<std::u16string>()(key));
            for (auto it = sameName.first; it != sameName.second; ++it) {
                if (nameKey(Zapis::fromBytes(recordAt(it->second))) == key)
                    earlier.push_back(it->second);
            }
            std::sort(earlier.begin(), earlier.end());
        }
        add(bytes, {1, number});
        const std::u16string name = trimBlanks(std::u16string_view(record.Ime.data(), record.Ime.size()));
        for (std::uint64_t e : earlier)
            m_summary.conflicts.push_back({name, e, m_summary.total, sourceOf(e), {1, number}});
    }

    MergeSource sourceOf(std::uint64_t merged) const
    {
        const std::uint64_t fromFirst = m_summary.total - m_summary.fromSecond;
        if (merged <= fromFirst)
            return {0, merged};
        return {1, m_secondRecords[std::size_t(merged - fromFirst - 1)]};
    }

    RecordBytes recordAt(std::uint64_t merged)
    {
        const MergeSource s = sourceOf(merged);
        return m_inputs[std::size_t(s.input)]->at(s.record);
    }

    RecordStream *m_inputs[2];
    NewFile &m_out;
    MergeSummary m_summary;
    std::unordered_multimap<std::size_t, std::uint64_t> m_byContent; // hash -> merged record number
    std::unordered_multimap<std::size_t, std::uint64_t> m_byName;
    std::vector<std::uint64_t> m_secondRecords; // the second's number of each merged record taken from it
};

} // namespace

MergeSummary merge(RecordStream &first, RecordStream &second, NewFile &out)
{
    return Merger(first, second, out).run();
}

} // namespace zrv::tool
