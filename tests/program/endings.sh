#!/usr/bin/env bash
# The real program, ended from outside while a name typed into GameName is on
# screen: by each of the ending signals, by the display going away, and by a
# signal when the save cannot be made (files may not grow: prlimit --fsize). The
# typed name must be in the data file afterwards, or, when the save failed,
# the file as it was, the failure on standard error and in the exit status.
#   tests/program/endings.sh PROGRAM
# Exits 77 (skipped) without Xvfb or xdotool.
set -uo pipefail
program="$(realpath "$1")"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }

# The real display, not the test suite's offscreen one.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
failures=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# case: label, how it ends (a signal name, or "display"), the exit status
# wanted, and whether files may grow.
run_case() {
  local label="$1" how="$2" want_status="$3" may_grow="$4"
  local dir="$scratch/$label"
  mkdir -p "$dir"
  : >"$dir/ZRV32.dll"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
  local xvfb=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$dir/display")"
  # Standard error through a pipe, which no file size limit holds back.
  (cd "$dir" && exec "$program") 2> >(cat >"$dir/stderr") &
  local app=$!
  local window
  window="$(timeout 10 xdotool search --sync --onlyvisible --name 'Zorvantic by' | head -1)"
  # From now on the program may not make any file longer.
  [ "$may_grow" = yes ] || prlimit --pid "$app" --fsize=0:unlimited
  # GameName's box lies at 80, 8 in the window and is 225 by 19 pixels.
  xdotool mousemove --window "$window" 150 17 click 1
  xdotool type --delay 10 "typed $label"
  # Typing is done once the keys have gone through the server.
  sleep 1
  if [ "$how" = display ]; then kill "$xvfb"; else kill -s "$how" "$app"; fi
  local status=0
  wait "$app" || status=$?
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  sleep 0.2 # the last of standard error through its pipe

  local name expected=""
  name="$(head -c 30 "$dir/ZRV32.dll")"
  [ "$may_grow" = yes ] && expected="$(printf '%-30s' "typed $label")"
  local problems=()
  [ "$status" = "$want_status" ] || problems+=("exit status $status, $want_status wanted")
  [ "$name" = "$expected" ] || problems+=("the file's first name is '$name', '$expected' wanted")
  if [ "$may_grow" = no ]; then
    [ "$(stat -c %s "$dir/ZRV32.dll")" = 0 ] || problems+=("the file is no longer empty")
    grep -q "could not be saved: .*File too large" "$dir/stderr" || problems+=("no failure on standard error")
  fi
  [ -e "$dir/ZRV32.dll.journal" ] && problems+=("a journal was left")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS $label"
  else
    echo "FAIL $label: ${problems[*]}"
    sed 's/^/  stderr: /' "$dir/stderr"
    failures=$((failures + 1))
  fi
}

run_case SIGTERM TERM 0 yes
run_case SIGHUP HUP 0 yes
run_case SIGINT INT 0 yes
run_case SIGQUIT QUIT 0 yes
# Qt's own status when the display's connection breaks.
run_case display-lost display 1 yes
run_case save-fails-on-SIGTERM TERM 2 no
[ "$failures" -eq 0 ]
