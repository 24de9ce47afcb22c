#!/bin/sh
# Installs what the build and the tests need, or names what is missing.
# Usage: tools/ensure-deps.sh host|dos|screenshot|trace
#
# Every package the build includes from or runs is listed with the reason,
# and what is installed is said before it is installed.
# (dos: xvfb and xdotool type real keystrokes into a DOSBox window in one
# test; Node runs the second emulator, the npm package `emulators` at the
# version pinned in tests/dos/dosbox-x/package-lock.json, installed into
# build/node, which is never committed)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)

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
        # Node and npm are looked for as commands: a Node.js from another
        # source than Debian brings its own npm and conflicts with Debian's.
        command -v node >/dev/null 2>&1 || echo "nodejs          runs DOSBox-X, the second emulator of the DOS tests"
        command -v npm >/dev/null 2>&1 || echo "npm             installs that emulator from the npm registry"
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

if [ -n "$missing" ]; then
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
fi

# The npm packages of a set, installed by `npm ci` from the committed lock
# file (exact versions and their checksums, no install scripts run) into
# build/node, again only when that lock file has changed.
npm_packages_for() {
    case "$1" in
        dos) echo "tests/dos/dosbox-x emulators: DOSBox-X built to WebAssembly, the second emulator of the DOS tests" ;;
    esac
}
npm_packages_for "$1" | while read -r source what; do
    folder=$root/build/node
    if cmp -s "$root/$source/package-lock.json" "$folder/package-lock.json" &&
        [ -d "$folder/node_modules" ]; then
        continue
    fi
    echo "installing with npm into build/node: $what"
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$root/$source/package.json" "$root/$source/package-lock.json" "$folder/"
    (cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
    echo "installed into build/node: $(cd "$folder" && npm ls --depth=0 --parseable --long | sed -n '2,$s/.*:\([^:]*\)$/\1/p' | tr '\n' ' ')"
done
