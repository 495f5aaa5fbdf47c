// Standard output as a plain byte stream on every system, for programs whose
// output is data rather than text for a console, and the console as text.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

namespace zrv {

// Windows' C library writes each "\n" on standard output as CR LF unless the
// stream is binary, which doubles the CR of a CR LF already in the data; this
// makes it binary (POSIX streams are). False, with errno set, when it fails.
bool setBinaryStandardOutput();
// The same for standard input, whose CR LF would otherwise be read as "\n".
bool setBinaryStandardInput();
// The same for standard error, whose text gets its CR LF from ConsoleText.
bool setBinaryStandardError();

// Which standard stream a ConsoleText is for.
enum class StandardStream { Output, Error };

// What a standard stream carries, which decides how a Windows pipe or file
// gets it. POSIX streams keep their bytes whatever they carry.
enum class StreamContent {
    Bytes,    // data, byte for byte
    Text,     // text to read, as Windows console tools write it to a pipe or a
              // file: in the console's output code page (the OEM code page
              // without a console), a character the page lacks as ?, lines
              // ended with CR LF; what more, type and findstr read
    Utf8Text, // text to read as UTF-8, lines ended with CR LF on Windows
};

// A Windows console shows the bytes written to it in its code page (437 or
// 850, mostly), not as UTF-8; while this lives, a stream whose standard
// stream is a console writes its UTF-8 to it as UTF-16 through WriteConsoleW,
// which shows every character. A pipe or a file, and every stream on POSIX,
// where a terminal takes UTF-8, gets what the stream carries: bytes until
// carry() says otherwise. A failed write sets the stream's badbit, as a
// failed write of its own buffer does.
class ConsoleText {
public:
    ConsoleText(std::ostream &stream, StandardStream which);
    ~ConsoleText();
    ConsoleText(const ConsoleText &) = delete;
    ConsoleText &operator=(const ConsoleText &) = delete;

    // What the stream carries from here on; a console takes every kind as
    // text. Windows needs the stream in binary mode for its own CR LF.
    void carry(StreamContent content);

private:
    // Only the Windows side puts the stream's buffer back.
    [[maybe_unused]] std::ostream &m_stream;
    [[maybe_unused]] std::streambuf *m_previous = nullptr;
    [[maybe_unused]] bool m_isConsole = false;
    std::unique_ptr<std::streambuf> m_console;
};

} // namespace zrv
