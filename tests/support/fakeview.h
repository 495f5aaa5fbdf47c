// The four field texts and the counter of the main window as plain strings;
// the focus moves are written to the log shared with FakeServices.
#pragma once

#include "fakeservices.h"

#include "recordview.h"

#include <map>
#include <string>

namespace zrvtest {

class FakeView : public zrv::RecordView {
public:
    explicit FakeView(Log &log) : m_log(log) {}
    std::u16string_view fieldText(zrv::Field f) const override { return texts.at(f); }
    void setFieldText(zrv::Field f, std::u16string_view t) override { texts[f] = t; }
    void setCounter(std::u16string_view c) override { counter = c; }
    void focusName() override { m_log.push_back("focus"); }

    std::map<zrv::Field, std::u16string> texts{
        {zrv::Field::Ime, u"?"}, {zrv::Field::Adresa, u"?"}, {zrv::Field::Telefon, u"?"}, {zrv::Field::Komentar, u"?"}};
    std::u16string counter;

private:
    Log &m_log;
};

} // namespace zrvtest
