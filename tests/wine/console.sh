#!/usr/bin/env bash
# What zrvtool writes reads right in a console, and in a pipe as Windows'
# console tools write there: text to read in the console's code page (the OEM
# code page, as wine gives a program in a pipe no console: 437 for the C and
# en-US locales, 850 for de-DE), a character the page lacks as ?, CR LF; with
# --utf8 in UTF-8; data (JSON, CSV with its byte-order mark) as UTF-8.
# Wine gives a program whose output is a terminal a console, which shows what
# the program writes to it with WriteFile in its code page (437) and what it
# writes with WriteConsoleW as it is; script(1) gives wine that terminal.
#   tests/wine/console.sh LAUNCHER PREFIX WINE TOOL.exe DIR
set -uo pipefail
launcher="$1" prefix="$2" wine="$3" tool="$4" dir="$5"
rm -rf "$dir"
mkdir -p "$dir/Spiele Über"
# The launcher may run wine as another user, who writes here too.
chmod -R a+rwX "$dir"
folder="Z:${dir//\//\\}\\Spiele Über"
printf '[{"name":"Überspiel","description":"Ärger","value":"","addresses":"0x0040 € Ø Leben"}]\n' >"$dir/Spiele Über/a.json"
chmod a+r "$dir/Spiele Über/a.json"
run() { "$launcher" "$prefix" "$wine" "$tool" "$@"; }
failures=0
check() {
  local label="$1" got="$2" want="$3"
  if [ "$got" = "$want" ]; then
    echo "PASS $label"
  else
    echo "FAIL $label:"
    printf '  got:    %q\n  wanted: %q\n' "$got" "$want"
    failures=$((failures + 1))
  fi
}
run import "$folder\\a.json" -o "$folder\\ZRV32.dll" || { echo "FAIL the notebook could not be made"; exit 1; }

listed="1  Überspiel  0x0040 € Ø Leben"
refused='zrvtool: export: no record is named "Ωmega"'
hex() { od -An -tx1 | tr -d ' \n'; }
# In a pipe and in a file, in code page 437 (Ü 9a, Ω ea, no €) of the C
# locale and 850 (Ü 9a, Ø 9d) of de-DE, with CR LF.
export LC_ALL=C.UTF-8
check "a list in a pipe is in the code page" "$(run list "$folder\\ZRV32.dll" | hex)" \
  "$(printf '1  \x9aberspiel  0x0040 ? ? Leben\r\n' | hex)"
run list "$folder\\ZRV32.dll" >"$dir/list.txt"
check "a list in a file is in the code page" "$(hex <"$dir/list.txt")" \
  "$(printf '1  \x9aberspiel  0x0040 ? ? Leben\r\n' | hex)"
check "a message in a pipe is in the code page" "$(run export --format ct --name Ωmega "$folder\\ZRV32.dll" 2>&1 >/dev/null | hex)" \
  "$(printf 'zrvtool: export: no record is named "\xeamega"\r\n' | hex)"
check "a list with --utf8 is UTF-8" "$(run list --utf8 "$folder\\ZRV32.dll" | hex)" \
  "$(printf '%s\r\n' "$listed" | hex)"
check "a message with --utf8 is UTF-8" "$(run export --utf8 --format ct --name Ωmega "$folder\\ZRV32.dll" 2>&1 >/dev/null | hex)" \
  "$(printf '%s\r\n' "$refused" | hex)"
check "JSON stays UTF-8" "$(run export "$folder\\ZRV32.dll" | hex)" \
  "$(printf '[\n  {"name":"Überspiel","description":"Ärger","value":"","addresses":"0x0040 € Ø Leben"}\n]\n' | hex)"
check "CSV starts with a byte-order mark" "$(run export --format csv "$folder\\ZRV32.dll" | hex)" \
  "$(printf '\xef\xbb\xbfname,description,value,addresses\r\nÜberspiel,Ärger,,0x0040 € Ø Leben\r\n' | hex)"
check "CSV with --no-bom" "$(run export --format csv --no-bom "$folder\\ZRV32.dll" | head -c 4)" "name"
# The German locale's own OEM code page; the arguments stay ASCII, which a
# locale wine cannot set up still reads.
cp "$dir/Spiele Über/ZRV32.dll" "$dir/ascii.dll"
check "a list in a pipe in code page 850" "$(LC_ALL=de_DE.UTF-8 run find spiel "Z:${dir//\//\\}\\ascii.dll" | hex)" \
  "$(printf '1  \x9aberspiel  0x0040 ? \x9d Leben\r\n' | hex)"

# In a console: the same characters, once wine's terminal codes and line
# breaks are taken out.
on_console() {
  local line
  printf -v line '%q ' "$launcher" "$prefix" "$wine" "$tool" "$@"
  # Wine's console draws blanks as cursor moves.
  script -qec "$line" /dev/null | perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}
check "a list in a console" "$(on_console list "$folder\\ZRV32.dll")" "$listed"
# Wine hands a program standard error on a terminal as a file, not as its
# console: there the message is in the code page, which --utf8 makes UTF-8.
check "a message on wine's terminal" "$(on_console export --format ct --name Ωmega "$folder\\ZRV32.dll" | hex)" \
  "$(printf 'zrvtool: export: no record is named "\xeamega"\n' | hex)"
check "a message on wine's terminal with --utf8" "$(on_console export --utf8 --format ct --name Ωmega "$folder\\ZRV32.dll")" \
  "$refused"
rm -rf "$dir"
[ "$failures" -eq 0 ]
