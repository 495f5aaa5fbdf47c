// What the record cursor needs of the window that shows the record: the four
// field texts, the counter caption, and the focus on the name field.
#pragma once

#include <string>

namespace zrv {

enum class Field { Ime, Adresa, Telefon, Komentar };

class RecordView {
public:
    virtual ~RecordView() = default;

    virtual std::u16string fieldText(Field field) const = 0;
    virtual void setFieldText(Field field, const std::u16string &text) = 0;
    virtual void setCounter(const std::u16string &caption) = 0;
    virtual void focusName() = 0;
};

} // namespace zrv
