#!/bin/sh
# Installs what the build and the tests need, or names what is missing.
# Usage: tools/ensure-deps.sh host|dos|screenshot|trace
set -e

packages_for() {
    case "$1" in
        host) echo "cmake g++ make libgtest-dev libbenchmark-dev python3" ;;
        dos) echo "dosbox binutils g++ cmake make python3" ;;
        screenshot) echo "dosbox xvfb x11-apps netpbm" ;;
        trace) echo "python3 librsvg2-bin fonts-dejavu-core" ;;
        *) echo "unknown package set: $1" >&2; exit 2 ;;
    esac
}

missing=""
for package in $(packages_for "$1"); do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = "0" ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing:$missing"
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
    echo "missing packages:$missing — install them with: sudo apt-get install$missing" >&2
    exit 1
fi
