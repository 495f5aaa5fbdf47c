// The data file as the rules of the record describe it, over a plain string of
// bytes: what the tests compare the real file with. Written from those rules,
// not from the record code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zrvtest::modelfile {

inline constexpr std::size_t kRecLen = 175;
inline constexpr std::size_t kWidths[4] = {30, 30, 15, 100};

// Record n; the part past the end of the file reads as blanks.
inline std::string readRecord(const std::string &file, std::int32_t n)
{
    const std::size_t offset = std::size_t(n - 1) * kRecLen;
    std::string rec(kRecLen, ' ');
    if (offset < file.size())
        rec.replace(0, std::min(kRecLen, file.size() - offset), file, offset, kRecLen);
    return rec;
}

// Record n becomes rec; a gap up to it (past a partial last record) is blanks.
inline void writeRecord(std::string &file, std::int32_t n, const std::string &rec)
{
    const std::size_t offset = std::size_t(n - 1) * kRecLen;
    if (file.size() < offset)
        file.resize(offset, ' ');
    if (file.size() < offset + kRecLen)
        file.resize(offset + kRecLen);
    file.replace(offset, kRecLen, rec);
}

// The length divided by 175, rounded to the nearest whole number, at least 1.
inline std::int32_t recordCount(std::size_t length)
{
    const auto count = std::llround(double(length) / double(kRecLen));
    return count == 0 ? 1 : std::int32_t(count);
}

} // namespace zrvtest::modelfile
