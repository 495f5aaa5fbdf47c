// A file's failure as the program tells it: what was being done, to which
// file and of what kind, with the system's own reason.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zrv {

enum class FileAction { Open, Read, Write, Close };

// What a file is to the program, which its failures are told by.
enum class FileKind {
    DataFile,  // a notebook
    Journal,   // the save journal beside one (savejournal.h), or one kept aside
    Temporary, // among the system's temporary files; named by its directory, when known
};

// Every failure of a file, with the system's own reason. The file systems
// take every file they are asked for as a data file, and their temporaries
// as such; a caller that knows a file to be another kind tells it with
// asKind or fileOfKind.
class FileError : public std::runtime_error {
public:
    FileError(FileAction action, const std::string &fileName, const std::string &reason,
              FileKind kind = FileKind::DataFile);

    FileAction action() const { return m_action; }
    FileKind kind() const { return m_kind; }
    const std::string &fileName() const { return m_fileName; }
    const std::string &reason() const { return m_reason; }

    // The same failure, told of a file of that kind.
    FileError as(FileKind kind) const { return FileError(m_action, m_fileName, m_reason, kind); }

private:
    FileAction m_action;
    FileKind m_kind;
    std::string m_fileName;
    std::string m_reason;
};

// Runs step; a FileError it throws is told as one of a file of that kind.
template <typename Step>
decltype(auto) asKind(FileKind kind, Step &&step)
{
    try {
        return step();
    } catch (const FileError &e) {
        throw e.as(kind);
    }
}

// The system's text for an errno value.
std::string systemReason(int errorNumber);

// A message of paragraphs (FileError's, a message box's) on one line, for
// standard error: each blank line between two paragraphs becomes a space.
std::string oneLine(std::string_view message);

} // namespace zrv
