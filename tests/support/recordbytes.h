// The bytes of data file records, built in the tests from their field texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zrv {
class RecordFile;
class Zapis;
}

namespace zrvtest {

// One record from the bytes of its fields, each padded with blanks or cut to width.
std::string record(std::string_view name, std::string_view description = {}, std::string_view value = {},
                   std::string_view addresses = {});

// One record from the texts of its fields as the program stores them: cut to
// width and written in the code page of the data file.
std::string record(std::u16string_view name, std::u16string_view description = {},
                   std::u16string_view value = {}, std::u16string_view addresses = {});

// The bytes the program writes for a record.
std::string bytesOf(const zrv::Zapis &z);

// Record n of the file, as the program reads it.
zrv::Zapis readRecord(zrv::RecordFile &file, std::int32_t n);

} // namespace zrvtest
