// Standard output as a plain byte stream on every system, for programs whose
// output is data rather than text for a console.
#pragma once

namespace zrv {

// Windows' C library writes each "\n" on standard output as CR LF unless the
// stream is binary, which doubles the CR of a CR LF already in the data; this
// makes it binary (POSIX streams are). False, with errno set, when it fails.
bool setBinaryStandardOutput();
// The same for standard input, whose CR LF would otherwise be read as "\n".
bool setBinaryStandardInput();

} // namespace zrv
