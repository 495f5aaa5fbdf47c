#!/usr/bin/env bash
# What zrvtool writes reads right in a console and stays UTF-8 in a pipe.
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
printf '[{"name":"Überspiel","description":"Ärger","value":"","addresses":"0x0040 € Leben"}]\n' >"$dir/Spiele Über/a.json"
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

listed="1  Überspiel  0x0040 € Leben"
refused='zrvtool: export: no record is named "Ωmega"'
# In a pipe: the UTF-8 bytes, nothing else.
check "a list in a pipe is UTF-8" "$(run list "$folder\\ZRV32.dll" | od -An -tx1 | tr -d ' \n')" \
  "$(printf '%s\n' "$listed" | od -An -tx1 | tr -d ' \n')"
check "a message in a pipe is UTF-8" "$(run export --format ct --name Ωmega "$folder\\ZRV32.dll" 2>&1 >/dev/null | tr -d '\r')" \
  "$refused"

# In a console: the same characters, once wine's terminal codes and line
# breaks are taken out.
on_console() {
  local line
  printf -v line '%q ' "$launcher" "$prefix" "$wine" "$tool" "$@"
  # Wine's console draws blanks as cursor moves.
  script -qec "$line" /dev/null | perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}
check "a list in a console" "$(on_console list "$folder\\ZRV32.dll")" "$listed"
check "a message in a console" "$(on_console export --format ct --name Ωmega "$folder\\ZRV32.dll")" "$refused"
rm -rf "$dir"
[ "$failures" -eq 0 ]
