#include "osfile.h"

#include <cstring>

namespace zrv {

namespace {

const char *verb(FileAction action)
{
    switch (action) {
    case FileAction::Open: return "opened";
    case FileAction::Read: return "read";
    case FileAction::Write: return "written";
    case FileAction::Close: return "closed";
    }
    return "used";
}

} // namespace

FileError::FileError(FileAction action, const std::string &fileName, const std::string &reason)
    : std::runtime_error("The data file " + fileName + " could not be " + verb(action) + ".\n\n" + reason)
    , m_action(action)
    , m_reason(reason)
{
}

std::string systemReason(int errorNumber)
{
    return std::strerror(errorNumber);
}

} // namespace zrv
