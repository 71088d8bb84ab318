#!/bin/sh
# Installs the Debian packages that building the R dependencies from source
# needs, when they are missing: libxml2-dev for xml2. Only root can; others
# get a message saying what to install.
set -e
missing=""
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != "0" ]; then
  echo "missing system packages:$missing; install them as root (apt-get install -y$missing)" >&2
  exit 1
fi
apt-get update
apt-get install -y $missing
