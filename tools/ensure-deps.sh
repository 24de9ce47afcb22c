#!/bin/sh
# Installs what the build and the tests need, or names what is missing.
# Usage: tools/ensure-deps.sh host|dos|screenshot|trace
#
# Every package the build includes from or runs is listed with the reason,
# and what is installed is said before it is installed.
# (dos: xvfb and xdotool type real keystrokes into a DOSBox window in one test)
set -e

packages_for() {
    case "$1" in
        host) cat <<LIST
cmake           the build
make            the two-command front end
g++             the compiler
clang           the second compiler the host port is built and tested with
libgtest-dev    the tests (GoogleTest)
libbenchmark-dev the benchmarks (Google Benchmark)
valgrind        valgrind/valgrind.h, included by the hosted port's heap
gdb             the task-aware debugging script and its test
python3         the trace converter and its tests
LIST
        ;;
        dos) cat <<LIST
cmake           the build
make            the two-command front end
g++             the compiler, generating 16-bit code
binutils        ld and objcopy, which link the .COM programs
dosbox          runs the DOS tests and examples
xvfb            a virtual X display for the test that types into DOSBox
xdotool         types real keystrokes into that DOSBox window
python3         checks the traced DOS demo's timeline
LIST
        ;;
        screenshot) cat <<LIST
dosbox          runs the DOS demo in a window
xvfb            the virtual X display the window is on
x11-apps        xwd, which takes the picture
netpbm          turns the picture into PNG
LIST
        ;;
        trace) cat <<LIST
python3         the trace converter
librsvg2-bin    rsvg-convert, which turns the timeline's SVG into PNG
fonts-dejavu-core the font the pictures are drawn in
LIST
        ;;
        *) echo "unknown package set: $1" >&2; exit 2 ;;
    esac
}

missing=""
reasons=""
list=$(packages_for "$1")
while read -r package reason; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
        reasons="$reasons
  $package: $reason"
    fi
done <<EOF
$list
EOF
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = "0" ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing with apt-get:$reasons"
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
    echo "installed:$missing"
else
    echo "missing packages:$reasons" >&2
    echo "install them with: sudo apt-get install$missing" >&2
    exit 1
fi
