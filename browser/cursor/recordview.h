// What the record cursor needs of the window that shows the record: the four
// field texts, the counter caption, and the focus on the name field.
#pragma once

#include "zapis.h"

#include <string_view>

namespace zrv {

class RecordView {
public:
    virtual ~RecordView() = default;

    // The field's text; it stays as it is until the next call for that field
    // or the next change of the field.
    virtual std::u16string_view fieldText(Field field) const = 0;
    virtual void setFieldText(Field field, std::u16string_view text) = 0;
    virtual void setCounter(std::u16string_view caption) = 0;
    virtual void focusName() = 0;
};

} // namespace zrv
