#include "merge.h"

#include "matching.h"
#include "recordstream.h"

#include "osfile.h"
#include "textops.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zrv::tool {

namespace {

// Merged record numbers filed by a 64-bit hash, in an open-addressed table of
// 32-bit slots kept at most half full: 16 to 24 bytes a record, hash included.
class HashIndex {
public:
    // Keeps the hash of every merged record, filed or not, in number order.
    void add(std::uint64_t hash, bool filed)
    {
        m_hashes.push_back(hash);
        if (!filed)
            return;
        if (2 * (m_filed + 1) > m_slots.size())
            grow();
        place(std::uint32_t(m_hashes.size()));
        ++m_filed;
    }

    // The numbers filed under hash, in the order they were added.
    std::vector<std::uint64_t> find(std::uint64_t hash) const
    {
        std::vector<std::uint64_t> found;
        if (m_slots.empty())
            return found;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = std::size_t(hash) & mask; m_slots[i] != 0; i = (i + 1) & mask) {
            if (m_hashes[m_slots[i] - 1] == hash)
                found.push_back(m_slots[i]);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    void place(std::uint32_t merged)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = std::size_t(m_hashes[merged - 1]) & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = merged;
    }

    void grow()
    {
        std::vector<std::uint32_t> old(std::max<std::size_t>(1024, 2 * m_slots.size()), 0);
        old.swap(m_slots);
        for (std::uint32_t merged : old) {
            if (merged != 0)
                place(merged);
        }
    }

    std::vector<std::uint64_t> m_hashes; // of merged record n at n - 1
    std::vector<std::uint32_t> m_slots;  // 0: empty
    std::size_t m_filed = 0;
};

std::uint64_t hashOf(std::string_view bytes)
{
    // FNV-1a, then mixed so that the low bits that pick a slot depend on all of it.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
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
        ++m_summary.total;
        if (source.input == 1) {
            ++m_summary.fromSecond;
            m_secondRecords.push_back(std::uint32_t(source.record));
        }
        m_byContent.add(contentHash(bytes), true);
        const std::u16string key = nameKey(Zapis::fromBytes(bytes));
        // A record without a name is not a game's, and clashes with none.
        m_byName.add(nameHash(key), !key.empty());
    }

    void offer(const RecordBytes &bytes, std::uint64_t number)
    {
        for (std::uint64_t merged : m_byContent.find(contentHash(bytes))) {
            if (recordAt(merged) == bytes) {
                ++m_summary.alreadyThere;
                return;
            }
        }
        const Zapis record = Zapis::fromBytes(bytes);
        const std::u16string key = nameKey(record);
        std::vector<std::uint64_t> earlier;
        if (!key.empty()) {
            for (std::uint64_t merged : m_byName.find(nameHash(key))) {
                if (nameKey(Zapis::fromBytes(recordAt(merged))) == key)
                    earlier.push_back(merged);
            }
        }
        add(bytes, {1, number});
        const std::u16string name(trimBlanks(record[Field::Ime]));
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

    static std::uint64_t contentHash(const RecordBytes &bytes)
    {
        return hashOf(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    }
    static std::uint64_t nameHash(const std::u16string &key)
    {
        return hashOf(std::string_view(reinterpret_cast<const char *>(key.data()), key.size() * sizeof(char16_t)));
    }

    RecordStream *m_inputs[2];
    NewFile &m_out;
    MergeSummary m_summary;
    HashIndex m_byContent;
    HashIndex m_byName;
    std::vector<std::uint32_t> m_secondRecords; // the second's number of each merged record taken from it
};

} // namespace

MergeSummary merge(RecordStream &first, RecordStream &second, NewFile &out)
{
    return Merger(first, second, out).run();
}

} // namespace zrv::tool
