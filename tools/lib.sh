# What the scripts in tools/ and bench/run share; sourced, not run.

# Build and test jobs: every processor, or ZRV_JOBS of them on a shared machine.
zrv_jobs="${ZRV_JOBS:-$(nproc)}"

# Installs those of the given Debian packages that are not installed yet,
# through sudo when not root.
#   zrv_install_missing PACKAGE...
zrv_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -q >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q -o DPkg::Lock::Timeout=300 "${missing[@]}" >&2
}

# Starts Xvfb on a display it picks itself, free of any other server on this
# machine, waits until it takes clients and exports DISPLAY; the server's pid
# is left in zrv_xvfb_pid for the caller to end. Its messages go to DIR/xvfb.log.
#   zrv_start_xvfb DIR [XVFB OPTION...]
zrv_start_xvfb() {
  local dir="$1" _
  shift
  : >"$dir/xvfb.display"
  # Xvfb writes the display's number to descriptor 3 once it accepts clients.
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$dir/xvfb.display" 2>"$dir/xvfb.log" &
  zrv_xvfb_pid=$!
  for _ in $(seq 400); do
    [ -s "$dir/xvfb.display" ] && break
    kill -0 "$zrv_xvfb_pid" 2>/dev/null || { cat "$dir/xvfb.log" >&2; echo "Xvfb ended at start" >&2; return 1; }
    sleep 0.05
  done
  [ -s "$dir/xvfb.display" ] || { echo "Xvfb did not start within 20 s" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$dir/xvfb.display")"
}
