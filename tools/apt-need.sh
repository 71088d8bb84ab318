# Installs the Debian packages that a maintainer command needs, when they are
# missing. Run it (bash tools/apt-need.sh PACKAGE...) or source it and call
# apt_need PACKAGE... as often as needed: the package lists are refreshed
# once per script run, before the first install, since on a fresh machine
# they are empty and apt finds nothing. A package counts as present when
# dpkg says it is installed. Installing needs root and apt-get; without them
# it names the missing packages and fails.

apt_need_updated=

apt_need() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get > /dev/null; then
    echo "missing Debian packages: ${missing[*]}; there is no apt-get here, install them by hand" >&2
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]}; run this as root, or install them by hand" >&2
    return 1
  fi
  echo "installing Debian packages: ${missing[*]}"
  if [ -z "$apt_need_updated" ]; then
    apt-get update -qq || { echo "apt-get update failed" >&2; return 1; }
    apt_need_updated=1
  fi
  local log
  log=$(mktemp)
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" > "$log" 2>&1; then
    tail -n 20 "$log" >&2
    rm -f "$log"
    echo "could not install: ${missing[*]}" >&2
    return 1
  fi
  rm -f "$log"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  apt_need "$@"
fi
