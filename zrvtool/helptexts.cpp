/*
 * Holds the --help texts, one constant array for the tool and one for each command. They are raw
 * string literals, so line breaks, quotes and backslashes come out as typed, and a closing
 * parenthesis followed at once by a double quote would end a text early. Where systems differ, the
 * preprocessor picks one of two pieces and the compiler joins neighbouring literals into one
 * array. Limits, field names and the default file are typed out by hand, so a change in the
 * commands' behaviour must be repeated here.
 */
#include "helptexts.h"

namespace zrv::tool::help {

// The extern declarations in helptexts.h give these arrays external linkage; without them a const
// here would be local to this file and nothing else could link to it. The first piece ends with an
// empty line and the last begins with a line break, so the example chosen stands as a paragraph of
// its own. A new command needs an entry in this list besides its own text.
const char kTool[] = R"(Usage: zrvtool COMMAND [ARGUMENTS]

Lists, exports, imports, merges and recovers the notebook's data files, and
checks a record's addresses in a running game.

Commands:
  list [FILE]                     one line per record: number, name, first
                                  line of the addresses
  export [FILE] [--format F] [--exact]
                                  every record with all four fields on
                                  standard output; F is json (the default),
                                  csv or text; or ct with --record N or
                                  --name GAME: that record as a cheat table
  import JSON [-o FILE] [--force]
                                  builds a data file from a JSON export
  merge A B -o OUT [--force]      the records of A, then those of B that A
                                  does not hold yet
  find TEXT [FILE]                the records whose name or addresses hold
                                  TEXT, capitals or not, listed as by list
  recover [FILE] [--apply]        explains a save the program left unfinished,
                                  and with --apply settles it
  import-ct TABLE [--name GAME] [-o FILE] [--append | --force] [--fit]
                                  one record from a cheat table's addresses
  check [FILE] (--record N | --name GAME) (--pid PID | --process NAME)
                                  reads the record's addresses in the running
                                  game, read-only, and shows each value or
                                  where its pointer chain broke; with
                                  --image PATH instead of the game, where its
                                  lines lead in the game's file
  sign [FILE] (--record N | --name GAME) (--pid PID | --process NAME)
                                  gives the record's module lines signatures
                                  of the game's code that find them again
                                  after an update; --write keeps them

Cheat tables, to and from memory editors:

)"
#ifdef _WIN32
R"(  zrvtool export --format ct --name "Space Game" > space.ct
  zrvtool import-ct shared.ct --name "Space Game" --append --fit
)"
#else
R"(  $ zrvtool export --format ct --name "Space Game" > space.ct
  $ zrvtool import-ct shared.ct --name "Space Game" --append --fit
)"
#endif
R"(
FILE is ZRV32.dll in the working directory unless given; - stands for standard
input, and - after -o for standard output. A file the notebook program has open
is read between two of its saves, and never written; an input is never written
over, nor an existing file without --force. An option that takes a value is
given once.

Lists, reports, help and messages are text to read; JSON, CSV, cheat tables
and data files are data, in UTF-8. On Windows, text to read goes to a pipe or
a file as console programs write it there: in the console's code page (the
OEM code page without a console), a character the page lacks as ?, each line
ended with CR LF. --utf8, which every command takes, writes it in UTF-8 with
CR LF instead; elsewhere the text is UTF-8 either way. A console gets every
character. CSV on Windows starts with UTF-8's byte-order mark for
spreadsheets; 'zrvtool export --format csv --no-bom' leaves it out.

Exit status: 0 done, 1 bad input (a file that cannot be read, imported or
written), 2 bad usage.
Run 'zrvtool COMMAND --help' for a command's details, 'zrvtool --version' for
the version.
)";

// In a raw literal \n is the two characters the reader is meant to see, not a line break. The
// escapes are those of visibleTable in exports.cpp: a name holding a line feed shows it as \n
// within its line. The addresses are cut at their first CR or LF before they are shown, so a break
// there ends the text instead of being escaped.
const char kList[] = R"(Usage: zrvtool list [FILE]

Writes one line per record of FILE (default ZRV32.dll): its number, the game's
name without its filling blanks, and the first line of its addresses. A file
that ends in a partial record lists it too. Control characters show as
escapes (\n, \r, \t, \0, \xHH) and a backslash as \\, so every record keeps
to its line.
)";

// The CSV part describes writeCsvField: a field =1+2 comes out as "'=1+2", and with --exact as
// =1+2. JSON can rebuild the file because only filling blanks are dropped and "length" keeps the
// place where a partial last record stops. Asking for five hex digits with a decimal one among
// them keeps words apart from addresses: FACED is a word, 1FACE an address, and 1234 is too short
// unless written 0x1234.
const char kExport[] = R"(Usage: zrvtool export [FILE] [--format json|csv|text] [--exact] [--no-bom]
       zrvtool export [FILE] --format ct (--record N | --name GAME)

Writes every record of FILE (default ZRV32.dll) with all four fields (name,
description, value, addresses) on standard output: as UTF-8, but for the text
form, which is text to read as 'zrvtool list' writes it.

  --format json  (default) a list of objects; the fields without the blanks
                 that fill them out. A partial last record also carries
                 "length", the bytes of it the file holds. 'zrvtool import'
                 rebuilds the file from this byte for byte.
  --format csv   RFC 4180, with a header row, for spreadsheets. A field that
                 starts with = + - @, a tab or a CR, which a spreadsheet would
                 run as a formula, is quoted and starts with ' instead.
  --exact        with --format csv, such fields as they are.
  --no-bom       with --format csv, no byte-order mark on Windows (there is
                 none elsewhere).
  --format text  a labelled block per record, for reading; control characters
                 show as escapes, as in 'zrvtool list'.
  --format ct    one record, numbered N from 1 or named GAME (blanks and case
                 aside), as a cheat table that memory editors load: the game's
                 name is its group, each line of the addresses that starts
                 with an address one entry of 4 Bytes, the other lines its
                 comments. A line reads
                   ADDRESS [-> OFFSET]... DESCRIPTION
                 with the pointer chain base first; ADDRESS is hex of five
                 digits or more (one a decimal digit), 0x and hex, a module
                 and an offset ("game.exe"+1F0 or game.exe+1F0), an expression
                 with [ ] and + or -, or any text in braces {...}. A
                 signature line ("game.exe"[8B 05 ?? ?? ?? ??]@2) goes among
                 the comments, as memory editors resolve signatures only in
                 scripts, and standard error counts such lines.

Example: zrvtool export --format ct --name "Space Game" > space.ct
)";

// The sizes repeat the widths in kFields, and 175 is their sum, 30 + 30 + 15 + 100, the size of a
// whole record. The import checks against the code's own values, so a changed width must be edited
// here by hand. A length of 175 is accepted, 0 and 176 are refused. Sizes count characters, not
// bytes of the JSON: ä takes two bytes there and one place in the field.
const char kImport[] = R"(Usage: zrvtool import JSON [-o FILE] [--force]

Builds the data file FILE (default ZRV32.dll) from JSON, as 'zrvtool export'
writes it: a list of objects with the text fields "name" (at most 30
characters), "description" (30), "value" (15) and "addresses" (100), and on
the last one an optional "length" (1 to 175) that makes it a partial record.
Only characters of Windows-1252 can be stored.

Anything else is refused with the record and the field it concerns, and then
nothing is written. The file is written whole or not at all.

  -o, --output FILE  the file to build
  --force            replace FILE when it exists, keeping its permissions
)";

// Records follow each other at a fixed size, which is why a partial one is filled out: if A ends
// in a record of 100 bytes, 75 blanks must follow, or B's first record would begin too early and
// shift everything after it. In the usage line -o OUT stands without brackets, as merge has no
// default output and would otherwise have nowhere to write.
const char kMerge[] = R"(Usage: zrvtool merge A B -o OUT [--force]

Writes OUT with the records of A in order, then each record of B whose content
is not there yet. Records that share a game name (blanks and case aside) but
differ are all kept, and listed on standard error as conflicts. A partial last
record is merged as the program reads it: filled out with blanks.

  -o, --output OUT  the file to write; never A or B
  --force           replace OUT when it exists, keeping its permissions

With -o - the merged file goes to standard output and the summary to standard
error.
)";

// Ä, ä, Š and š are typed into the literal, so this file must be compiled as UTF-8; each takes two
// bytes but one column, which matters when line lengths are measured. The numbers listed can have
// gaps: writeList counts a record before it asks its filter, so matches in records 2 and 5 are
// shown as 2 and 5. A TEXT such as -5 needs the -- before it.
const char kFind[] = R"(Usage: zrvtool find TEXT [FILE]

Lists the records of FILE (default ZRV32.dll) whose name or addresses hold
TEXT, in the form of 'zrvtool list' and under their own numbers. Capital and
small letters of Windows-1252 match each other (A and a, Ä and ä, Š and
š); line breaks count as in the field. A TEXT that starts with - follows --.
)";

// The cases under --apply differ in what the data file shows of the save: part of it, none, all,
// or contents the journal does not match. Only the first changes the data file. For the default
// file the names are ZRV32.dll.journal and ZRV32.dll.journal.aside. The text promises the same
// result as the program's next start, so both must settle a journal alike.
const char kRecover[] = R"(Usage: zrvtool recover [FILE] [--apply]

Explains the save that the notebook program left unfinished in FILE's journal
(FILE.journal; FILE defaults to ZRV32.dll) when it was ended in the middle of
it, and what settling it does. Nothing is changed without --apply.

  --apply  settles it as the program's next start would: a record the save
           left part old, part new is written whole from the journal; a
           journal whose save never reached the file, or reached it whole, is
           removed; and one that the file does not show at all (an older copy
           was put back, say) is kept as FILE.journal.aside, the file left as
           it is.
)";

// The bar in the usage line means that --append and --force exclude each other. --name can be left
// out only while TABLE has a file name to take the record's name from: space.ct gives space,
// standard input gives nothing. Without --fit a single entry that is too long or cannot be stored
// stops the whole import; with it such entries are left out and the rest is written.
const char kImportCt[] = R"(Usage: zrvtool import-ct TABLE [--name GAME] [-o FILE] [--append | --force]
         [--fit]

Makes one record from the cheat table TABLE (a .CT file of memory editors):
its name GAME (default: the table's file name without its extension), its
addresses one line per address entry, as 'zrvtool export --format ct' reads
them, then the table's comments. Groups and children are flattened; scripts,
cheat codes and entries without an address are left out and counted.

An entry that does not fit in the record's 100 characters, or holds a
character that Windows-1252 has not, is listed, and then nothing is written.

  -o, --output FILE  the data file to write (default ZRV32.dll), new
  --append           add the record at the end of FILE when it exists
  --force            replace FILE when it exists
  --fit              keep the entries that fit and write the record
  --name GAME        the record's name, at most 30 characters

Tables over 16 MiB, that are not UTF-8, declare a document type or nest
their elements more than 256 deep are refused.

A TABLE of - is read from standard input and needs --name; with -o - the data
file goes to standard output and the summary to standard error.

Example: zrvtool import-ct space.ct --name "Space Game" --append --fit
)";

const char kCheck[] = R"(Usage: zrvtool check [FILE] (--record N | --name GAME)
         (--pid PID | --process NAME) [--pointer 4|8] [--format text|json]
       zrvtool check [FILE] (--record N | --name GAME) --image PATH
         [--format text|json]

Reads the addresses of one record of FILE (default ZRV32.dll), numbered N from
1 or named GAME (blanks and case aside), in the memory of a running game, and
shows for each line the address its pointer chain leads to and the 4 bytes
there (as a signed 32-bit number, as hex bytes and as a float), or where the
chain broke. The game's memory is only read: nothing is written to it, and
it is never stopped. (Under wine, zrvtool.exe's reads have wine's server
attach to the game for each read; for a game under wine or Proton use the
Linux zrvtool.)

The lines checked are those that 'zrvtool export --format ct' takes for
entries, ADDRESS [-> OFFSET]... DESCRIPTION, where ADDRESS is hex, 0x and
hex, or a module and an offset ("game.exe"+1F0, and "game"+1F0 for a file
without a dot in its name), which is the module's load address in the game
plus the offset, or a signature, "game.exe"[8B 05 ?? ?? ?? ??]@2+1: where
its pattern of bytes (?? for any byte) matches in the module's image as the
game has it mapped, which must be once; @N reads the four bytes N bytes into
the match as a displacement from their end, and +HEX or -HEX moves the place
on ('zrvtool sign' makes them). Each -> OFFSET reads a pointer there and adds
the offset. A symbolic address ([base]+8, {player}) is listed as one, never
guessed. Other lines are left out and counted. Chains longer than 32
steps are not followed, a read is waited for 1 second, and the whole check
stops after 10 seconds.

  --record N       the record numbered N
  --name GAME      the record named GAME
  --pid PID        the game's process id
  --process NAME   the process whose executable is named NAME; for a
                   Windows game under wine or Proton its .exe's name, capitals
                   or not. When several match, they are listed.
  --image PATH     instead of a running game, the game's executable or library
                   file at PATH (PE or ELF, 32 or 64 bits, at most 1 GiB), as
                   after an update: a signature line says where its pattern
                   is and where it leads in that file, a module and offset
                   whether the offset lies in the file's image; no chain is
                   followed and no value read. Lines of another module than
                   the file's name are said to be so.
  --pointer 4|8    pointers of 4 or 8 bytes, instead of the game's own width
  --format text    (default) one line per address line
  --format json    a list of objects with "line", "text", "address", "bytes",
                   "int32", "float" and "error", null where there is none,
                   and for a signature "pattern_at" and "leads_to"; with
                   --image "line", "text", "pattern_at", "leads_to",
                   "in_image" and "error"

)"
#ifdef _WIN32
R"(Reading another program's memory needs zrvtool run by the same user as the
game; a game run as administrator needs zrvtool run as administrator too
(from a command prompt started with "Run as administrator"). A refusal says
which rule refused it.
)"
#else
R"(Reading another program's memory needs the same user and, where Yama's
ptrace_scope is 1 or 2, CAP_SYS_PTRACE (sudo, or setcap cap_sys_ptrace=ep on
zrvtool); a refusal says which rule refused it. On Windows a game run as
administrator can be read only from an administrator's zrvtool.exe.
)"
#endif
R"(
Exit status: 0 every line was read (with --image: resolved), 1 some line could
not be resolved or read (every line is still shown) or the game or the file
could not be found or read, 2 bad usage or more than one process of that name.

Example: zrvtool check --name "Space Game" --process spacegame.exe
         zrvtool check --name "Space Game" --image spacegame.exe
)";

const char kSign[] = R"(Usage: zrvtool sign [FILE] (--record N | --name GAME)
         (--pid PID | --process NAME) [--write]

Gives each line of the addresses of one record of FILE (default ZRV32.dll)
that starts at a module and an offset ("game.exe"+1F0) and reads now in the
running game a signature: a pattern of the game's code that refers to that
address, which 'zrvtool check' finds again after an update moved the code and
the data. The line keeps its chain and description; a 32-bit game's starts
with -> 0, which reads the address the code holds. Each new line is checked
at once and offered only when it leads to the same address. The record's
addresses are shown with the signed lines in place; the lines that could not
be signed are listed on standard error with why. The game's memory is only
read, as check reads it.

  --record N       the record numbered N
  --name GAME      the record named GAME
  --pid PID        the game's process id
  --process NAME   the process whose executable is named NAME
  --write          put the signed lines in the record, when the addresses
                   still fit its 100 characters; otherwise nothing is written

Exit status: 0 some line was signed (and written, with --write), 1 none was,
the addresses would not fit, this build makes no signatures, or the game
could not be found or read, 2 bad usage.

Example: zrvtool sign --name "Space Game" --process spacegame.exe --write
)";

} // namespace zrv::tool::help
