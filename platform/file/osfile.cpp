#include "osfile.h"

#include <cstring>
#include <utility>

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

class BufferedNewFile : public NewFile {
public:
    BufferedNewFile(FileSystem &fs, std::string name, bool replace) : m_fs(fs), m_name(std::move(name)), m_replace(replace) {}
    void write(std::span<const std::byte> data) override { m_data.insert(m_data.end(), data.begin(), data.end()); }
    bool commit() override { return m_fs.writeNewFile(m_name, m_data, m_replace); }

private:
    FileSystem &m_fs;
    std::string m_name;
    bool m_replace;
    std::vector<std::byte> m_data;
};

} // namespace

std::unique_ptr<NewFile> FileSystem::createNewFile(const std::string &name, bool replace)
{
    return std::make_unique<BufferedNewFile>(*this, name, replace);
}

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
