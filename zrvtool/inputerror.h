// Input the tool refuses: a file it will not read or write, or an export it
// cannot import. Reported with exit status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace zrv::tool {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zrv::tool
