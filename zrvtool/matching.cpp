/*
 * Folds text letter by letter for comparison, and makes name keys by first removing every blank,
 * inner ones too.
 */
#include "matching.h"

#include "codepage.h"
#include "zapis.h"

namespace zrv::tool {

std::u16string smallLetters(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t &c : folded)
        c = smallLetter(c);
    return folded;
}

std::u16string nameKey(const Zapis &z)
{
    std::u16string name(z[Field::Ime]);
    std::erase(name, u' ');
    return smallLetters(name);
}

} // namespace zrv::tool
