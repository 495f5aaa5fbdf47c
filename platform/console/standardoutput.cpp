#include "standardoutput.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace zrv {

bool setBinaryStandardOutput()
{
#ifdef _WIN32
    if (std::fflush(stdout) != 0)
        return false;
    return _setmode(_fileno(stdout), _O_BINARY) != -1;
#else
    return true;
#endif
}

bool setBinaryStandardError()
{
#ifdef _WIN32
    if (std::fflush(stderr) != 0)
        return false;
    return _setmode(_fileno(stderr), _O_BINARY) != -1;
#else
    return true;
#endif
}

bool setBinaryStandardInput()
{
#ifdef _WIN32
    // A program started without standard input has none to make binary, and
    // reading it finds nothing.
    return _setmode(_fileno(stdin), _O_BINARY) != -1 || errno == EBADF;
#else
    return true;
#endif
}

#ifdef _WIN32
namespace {

// Whole characters of UTF-8 to write; a character split between two writes
// waits in the buffer for its end.
class Utf8Buffer : public std::streambuf {
public:
    Utf8Buffer() { setp(m_bytes.data(), m_bytes.data() + m_bytes.size()); }

protected:
    int_type overflow(int_type c) override
    {
        if (!writeWhole())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return writeWhole() ? 0 : -1; }

    virtual bool write(std::string_view utf8) = 0;

    // Bytes that are not UTF-8 become U+FFFD.
    static bool toWide(std::string_view utf8, std::wstring &text)
    {
        const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
        if (length <= 0)
            return false;
        text.assign(std::size_t(length), L'\0');
        return MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length) == length;
    }

private:
    // The length of text without a character cut off at its end.
    static std::size_t wholeLength(std::string_view text)
    {
        std::size_t back = 0;
        while (back < text.size() && back < 3 && (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80)
            ++back;
        if (back == text.size())
            return text.size();
        const auto lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // An incomplete character is held back; anything else, even bytes that
        // are not UTF-8, goes now.
        return lead >= 0xC0 && length > back + 1 ? text.size() - 1 - back : text.size();
    }

    bool writeWhole()
    {
        const std::string_view pending(pbase(), std::size_t(pptr() - pbase()));
        const std::size_t whole = wholeLength(pending);
        if (whole > 0 && !write(pending.substr(0, whole)))
            return false;
        // The cut-off character moves to the front.
        const std::size_t rest = pending.size() - whole;
        std::memmove(m_bytes.data(), pending.data() + whole, rest);
        setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
        pbump(int(rest));
        return true;
    }

    std::array<char, 4096> m_bytes{};
};

// The console, which shows every character written to it as UTF-16.
class ConsoleBuffer : public Utf8Buffer {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}

protected:
    bool write(std::string_view utf8) override
    {
        std::wstring text;
        if (!toWide(utf8, text))
            return false;
        for (std::wstring_view left = text; !left.empty();) {
            DWORD written = 0;
            if (!WriteConsoleW(m_console, left.data(), DWORD(left.size()), &written, nullptr) || written == 0)
                return false;
            left.remove_prefix(written);
        }
        return true;
    }

private:
    HANDLE m_console;
};

// Text to read into a pipe or a file: each line ended with CR LF, in the code
// page given, or as UTF-8 for CP_UTF8.
class ReadingTextBuffer : public Utf8Buffer {
public:
    ReadingTextBuffer(std::streambuf &to, UINT codePage) : m_to(to), m_codePage(codePage) {}

protected:
    int sync() override { return Utf8Buffer::sync() == 0 && m_to.pubsync() == 0 ? 0 : -1; }

    bool write(std::string_view utf8) override
    {
        std::string bytes;
        if (m_codePage == CP_UTF8) {
            bytes = utf8;
        } else {
            std::wstring text;
            if (!toWide(utf8, text))
                return false;
            // WC_NO_BEST_FIT_CHARS: a character the page lacks is ?, not one
            // that looks like it (E for the euro sign).
            const char unknown = '?';
            const int length = WideCharToMultiByte(m_codePage, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()),
                                                   nullptr, 0, &unknown, nullptr);
            if (length <= 0)
                return false;
            bytes.assign(std::size_t(length), '\0');
            if (WideCharToMultiByte(m_codePage, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()), bytes.data(),
                                    length, &unknown, nullptr)
                != length)
                return false;
        }
        // Every code page Windows uses for a console keeps ASCII where it is.
        for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; at += 2)
            bytes.insert(at, 1, '\r');
        return m_to.sputn(bytes.data(), std::streamsize(bytes.size())) == std::streamsize(bytes.size());
    }

private:
    std::streambuf &m_to;
    UINT m_codePage;
};

// The code page a console tool writes text to read in: the console's, or the
// OEM code page when the program has no console.
UINT readingCodePage()
{
    const UINT console = GetConsoleOutputCP();
    return console != 0 ? console : GetOEMCP();
}

} // namespace

ConsoleText::ConsoleText(std::ostream &stream, StandardStream which) : m_stream(stream)
{
    const HANDLE handle = GetStdHandle(which == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode() is how Windows tells a console from a pipe or a file:
    // it fails for everything else, and a stream it fails for stays as it is.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return;
    m_isConsole = true;
    m_stream.flush();
    m_console = std::make_unique<ConsoleBuffer>(handle);
    m_previous = m_stream.rdbuf(m_console.get());
}

void ConsoleText::carry(StreamContent content)
{
    if (m_isConsole)
        return;
    m_stream.flush();
    if (m_console) {
        m_stream.rdbuf(m_previous);
        m_console.reset();
    }
    if (content == StreamContent::Bytes)
        return;
    m_previous = m_stream.rdbuf();
    m_console = std::make_unique<ReadingTextBuffer>(*m_previous,
                                                    content == StreamContent::Utf8Text ? CP_UTF8 : readingCodePage());
    m_stream.rdbuf(m_console.get());
}

ConsoleText::~ConsoleText()
{
    if (!m_console)
        return;
    m_stream.flush();
    m_stream.rdbuf(m_previous);
}
#else
ConsoleText::ConsoleText(std::ostream &stream, StandardStream) : m_stream(stream) {}

void ConsoleText::carry(StreamContent) {}

ConsoleText::~ConsoleText() = default;
#endif

} // namespace zrv
