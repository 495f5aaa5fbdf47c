#include "zapis.h"

#include "codepage.h"
#include "textops.h"

#include <algorithm>

namespace zrv {

void Zapis::clear()
{
    m_text.fill(u' ');
}

void Zapis::assign(Field f, std::u16string_view text)
{
    assignFixed(std::span(m_text).subspan(fieldInfo(f).offset, fieldInfo(f).width), text);
}

// The fields lie one after the other in memory as in the file, so the whole
// record converts in one run.
void Zapis::encode(std::span<std::byte, Size> out) const
{
    encodeAnsi({m_text.data(), m_text.size()}, out);
}

void Zapis::decode(std::span<const std::byte, Size> in)
{
    decodeAnsi(in, m_text);
}

void Zapis::encodeFields(const std::array<std::u16string_view, kFields.size()> &texts, std::span<std::byte, Size> out)
{
    std::fill(out.begin(), out.end(), std::byte(' '));
    for (const FieldInfo &f : kFields) {
        const std::u16string_view text = texts[std::size_t(f.field)];
        if (!text.empty())
            encodeAnsi(text, out.subspan(f.offset, f.width));
    }
}

std::array<std::byte, Zapis::Size> Zapis::toBytes() const
{
    std::array<std::byte, Size> bytes;
    encode(bytes);
    return bytes;
}

Zapis Zapis::fromBytes(std::span<const std::byte, Size> bytes)
{
    Zapis z;
    z.decode(bytes);
    return z;
}

} // namespace zrv
