#!/usr/bin/env bash
# The wine launcher runs a program once more only when wine did not run it.
# Wine is made to fail its start by a C library heap grown over the address
# of the shared user data (MALLOC_TOP_PAD_ pads the first heap to 48 MiB,
# and the launcher turns address randomisation off, so the heap starts just
# above wine's loader): that start is tried twice and said so once. A program
# that runs and fails, or succeeds, runs once.
#   tests/wine/launcher.sh LAUNCHER PREFIX WINE TOOL.exe
# Exits 77 (skipped) where address randomisation cannot be turned off.
set -uo pipefail
launcher="$1" prefix="$2" wine="$3" tool="$4"
setarch "$(uname -m)" -R true 2>/dev/null || { echo "setarch -R is not allowed here"; exit 77; }
failures=0
check() {
  local label="$1" want_status="$2" want_retries="$3"
  shift 3
  local out status retries
  out="$("$@" 2>&1)"
  status=$?
  retries="$(grep -c '^winerun: wine did not run' <<<"$out")"
  if [ "$status" = "$want_status" ] && [ "$retries" = "$want_retries" ]; then
    echo "PASS $label"
  else
    echo "FAIL $label: status $status ($want_status wanted), $retries retries ($want_retries wanted)"
    sed 's/^/  /' <<<"$out"
    failures=$((failures + 1))
  fi
}
check "a start wine failed is tried once more" 1 1 env MALLOC_TOP_PAD_=50331648 "$launcher" "$prefix" "$wine" "$tool" --version
check "a program that fails runs once" 2 0 "$launcher" "$prefix" "$wine" "$tool" frob
check "a program that succeeds runs once" 0 0 "$launcher" "$prefix" "$wine" "$tool" --version
# A prefix wine would refuse is named, with whom it is not owned by, before
# wine starts; only where the launcher switches to nobody can another user own it.
foreign="$(dirname "$prefix")/foreign-prefix"
rm -rf "$foreign"
mkdir -m 755 "$foreign"
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u "$prefix")" = 65534 ]; then
  out="$("$launcher" "$foreign" "$wine" "$tool" --version 2>&1)"
  status=$?
  if [ "$status" = 125 ] && grep -q "^winerun: the wine prefix $foreign is not owned by nobody" <<<"$out"; then
    echo "PASS a prefix of another user is named"
  else
    echo "FAIL a prefix of another user is named: status $status (125 wanted)"
    sed 's/^/  /' <<<"$out"
    failures=$((failures + 1))
  fi
fi
rm -rf "$foreign"
[ "$failures" -eq 0 ]
