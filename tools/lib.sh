# What the scripts in tools/ and bench/run share; sourced, not run.

# Build and test jobs: every processor, or ZRV_JOBS of them on a shared machine.
zrv_jobs="${ZRV_JOBS:-$(nproc)}"

# The DLL overrides every wine start of the scripts and tests runs with: no
# Mono or Gecko installer to offer, and no menu builder, which would write
# menu entries, icons and file types for a scratch prefix's programs into the
# user's home.
zrv_wine_dll_overrides="mscoree,mshtml=;winemenubuilder.exe=d"

# Prints those of the given Debian packages that are not installed, one a line.
#   zrv_missing_packages PACKAGE...
zrv_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs those of the given Debian packages that are not installed yet,
# through sudo when not root.
#   zrv_install_missing PACKAGE...
zrv_install_missing() {
  local missing=()
  mapfile -t missing < <(zrv_missing_packages "$@")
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

# Waits for a visible window whose title matches TITLE (an extended regular
# expression, anchored as the caller writes it) on $DISPLAY and prints its id,
# after half a second more for the window to take input. Gives up after
# SECONDS (60 when not given), or as soon as process PID has ended when one is
# given.
#   zrv_wait_window TITLE [PID] [SECONDS]
zrv_wait_window() {
  local title="$1" pid="${2:-}" seconds="${3:-60}" id _
  for _ in $(seq $((seconds * 10))); do
    id="$(xdotool search --onlyvisible --name "$title" 2>/dev/null | tail -n1 || true)"
    if [ -n "$id" ]; then
      sleep 0.5
      echo "$id"
      return 0
    fi
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Makes the sources of Debian's packages reachable for apt-get source, when
# PACKAGE's source is not already: enables source entries with the same URIs,
# suites, components and signing key as the Debian entries of the binary lists
# (in /etc/apt/sources.list.d/zorvantic-deb-src.*), and fetches their lists.
#   zrv_enable_deb_src PACKAGE
zrv_enable_deb_src() {
  local package="$1" sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  apt-cache showsrc "$package" 2>/dev/null | grep -q "^Package: $package\$" && return 0
  local list=/etc/apt/sources.list.d/zorvantic-deb-src.sources
  # Source entries that are there but whose lists were never fetched.
  if grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
    "${sudo[@]}" apt-get update -q >&2
    apt-cache showsrc "$package" 2>/dev/null | grep -q "^Package: $package\$" && return 0
  fi
  # The same URIs, suites, components and key as the binary lists, as source.
  echo "Adding Debian's source entries to $list" >&2
  local tmp
  tmp="$(mktemp)"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] || continue
    grep -qi '^URIs:.*debian' "$f" || continue
    # deb822: every stanza with binary packages, as a source stanza.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*debian/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$tmp"
  done
  # One-line lists: each binary line, as a source line.
  local lines
  lines="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -n 's/^[[:space:]]*deb\([[:space:]].*debian.*\)$/deb-src\1/p' || true)"
  if ! grep -q '^URIs:' "$tmp" && [ -z "$lines" ]; then
    rm -f "$tmp"
    echo "no Debian entry in the apt sources to add a source entry for" >&2
    return 1
  fi
  if grep -q '^URIs:' "$tmp"; then "${sudo[@]}" install -m 644 "$tmp" "$list"; fi
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" >"$tmp"
    "${sudo[@]}" install -m 644 "$tmp" "${list%.sources}.list"
  fi
  rm -f "$tmp"
  "${sudo[@]}" apt-get update -q >&2
}
