#!/usr/bin/env bash
# The real program, ended from outside while a name typed into GameName is on
# screen: by each of the ending signals, by the display going away, by the
# session manager shutting the session down (xsm, on its SIGTERM), and by a
# signal when the save cannot be made (files may not grow: prlimit --fsize),
# and after another file was renamed over the data file's name.
# The typed name must be in the data file afterwards, or, when the save failed,
# the file as it was, the failure on standard error and in the exit status;
# after the rename, in the copy beside the name (".saved" taken, so
# ".saved.2"), which standard error and the note for the next start name.
#   tests/program/endings.sh PROGRAM
# Exits 77 (skipped) without Xvfb or xdotool; the session case is skipped
# without xsm and iceauth.
set -uo pipefail
program="$(realpath "$1")"
. "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../tools/lib.sh"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }

# The real display, not the test suite's offscreen one.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER
failures=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Starts the program in DIR and records its pid and, once it ends, its exit
# status; standard error goes through a pipe, which no file size limit holds back.
cat >"$scratch/start" <<'START'
#!/usr/bin/env bash
cd "$1" || exit 1
# As from a terminal: a shell ignores SIGINT and SIGQUIT in what it starts in
# the background, and the program leaves ignored signals ignored.
env --default-signal=HUP,INT,QUIT,TERM "${@:2}" 2> >(cat >stderr) &
echo $! >pid
wait $!
echo $? >status
START
chmod +x "$scratch/start"

# case: label, how it ends (a signal name, "display" or "session"), the exit
# status wanted, whether files may grow, and whether the name is lost first.
run_case() {
  local label="$1" how="$2" want_status="$3" may_grow="$4" lose_name="${5:-no}"
  local dir="$scratch/$label"
  if [ "$how" = session ] && ! { command -v xsm && command -v iceauth; } >/dev/null; then
    echo "SKIP $label: xsm or iceauth missing"
    return
  fi
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  : >"$dir/ZRV32.dll"
  # A session's private runtime folder, as every other window test has.
  export XDG_RUNTIME_DIR="$dir/runtime"
  zrv_start_xvfb "$dir" -screen 0 800x600x24 || { echo "FAIL $label: no display"; failures=$((failures + 1)); return; }
  local xvfb=$zrv_xvfb_pid sm=""
  if [ "$how" = session ]; then
    # The session manager starts the program as the session's one client.
    echo "$scratch/start $dir $program" >"$dir/home/.xsmstartup"
    HOME="$dir/home" xsm >/dev/null 2>&1 &
    sm=$!
  elif [ "$how" = HUP-then-TERM ]; then
    "$scratch/start" "$dir" nohup "$program" &
  else
    "$scratch/start" "$dir" "$program" &
  fi
  local window
  window="$(timeout 10 xdotool search --sync --onlyvisible --name 'Zorvantic by' | head -1)"
  local app
  app="$(cat "$dir/pid")"
  # From now on the program may not make any file longer.
  [ "$may_grow" = yes ] || prlimit --pid "$app" --fsize=0:unlimited
  # GameName's box lies at 80, 8 in the window and is 225 by 19 pixels.
  xdotool mousemove --window "$window" 150 17 click 1
  xdotool type --delay 10 "typed $label"
  # Typing is done once the keys have gone through the server.
  sleep 1
  local other="another notebook, put in place by a sync tool"
  if [ "$lose_name" = yes ]; then
    printf '%s' "someone else's copy" >"$dir/ZRV32.dll.saved"
    printf '%s' "$other" >"$dir/other.dll"
    mv "$dir/other.dll" "$dir/ZRV32.dll"
  fi
  case "$how" in
    display) kill "$xvfb" ;;
    session) kill -TERM "$sm" ;;
    HUP-then-TERM)
      kill -s HUP "$app"
      sleep 0.5
      [ ! -s "$dir/status" ] || problems_early="it ended on the hangup"
      kill -s TERM "$app"
      ;;
    *) kill -s "$how" "$app" ;;
  esac
  for _ in $(seq 100); do [ -s "$dir/status" ] && break; sleep 0.1; done
  local status
  status="$(cat "$dir/status" 2>/dev/null || echo "none, still running")"
  [ -z "$sm" ] || { kill "$sm" 2>/dev/null; wait "$sm" 2>/dev/null; }
  kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  sleep 0.2 # the last of standard error through its pipe

  local name expected="" kept="$dir/ZRV32.dll"
  [ "$lose_name" = yes ] && kept="$dir/ZRV32.dll.saved.2"
  name="$(head -c 30 "$kept" 2>/dev/null)"
  [ "$may_grow" = yes ] && expected="$(printf '%-30s' "typed $label")"
  local problems=()
  if [ "$lose_name" = yes ]; then
    [ "$(cat "$dir/ZRV32.dll")" = "$other" ] || problems+=("the file renamed over the name was changed")
    grep -q "ZRV32.dll.saved.2" "$dir/stderr" || problems+=("standard error does not name the copy")
    [ "$(cat "$dir/ZRV32.dll.kept" 2>/dev/null)" = ZRV32.dll.saved.2 ] || problems+=("no note naming the copy for the next start")
  fi
  [ -z "${problems_early:-}" ] || problems+=("$problems_early")
  problems_early=""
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
run_case session-end session 0 yes
run_case save-fails-on-SIGTERM TERM 2 no
# nohup: a hangup is ignored, and the program goes on until SIGTERM.
run_case nohup-then-SIGTERM HUP-then-TERM 0 yes
run_case lost-name-SIGTERM TERM 0 yes yes
run_case lost-name-SIGHUP HUP 0 yes yes
run_case lost-name-display display 1 yes yes
[ "$failures" -eq 0 ]
