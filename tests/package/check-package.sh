#!/bin/sh
# Builds the application in app/ against tick86 the two ways a user takes
# it, and runs it:
#  1. tick86 built on its own with no build type named (which must give
#     an optimised library with debug information) and installed; the
#     application finds the package (find_package(tick86)). The installed
#     tree holds the public headers alone, and the library none of the
#     tests' hooks. On the host,
#     gdb with nothing but the installed script loaded runs the
#     application and lists its tasks.
#  2. the application pulls in tick86's source tree (add_subdirectory):
#     only the kernel and the port are built, none of tick86's own demo,
#     examples or tests; on the host with TICK86_SANITIZE, which must reach
#     the application's own code, and with a warning for the whole build
#     that the kernel's code gives, which must not stop it; on DOS with no
#     build type, which must give the size-optimised build.
# For DOS the application is configured with the toolchain file alone (no
# TICK86_PORT), and the .COM is run in DOSBox. On the host every build uses
# COMPILER (default: CMake's choice).
#
#   tests/package/check-package.sh SOURCE_DIR WORK_DIR host|dos [COMPILER]
set -eu
source_dir=$(cd "$1" && pwd)
work=$2
port=$3
compiler=${4:-}
app=$source_dir/tests/package/app
jobs=${TICK86_PACKAGE_JOBS:-4}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

fail() {
    echo "FAIL: $*"
    exit 1
}

step() {
    log=$work/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        fail "$*"
    fi
}

run_app() {
    build=$1
    case $port in
        host)
            "$build/demo" >"$build/out.txt" || fail "$build/demo: exit status $?"
            ;;
        dos)
            [ -f "$build/HELLO.COM" ] || fail "no HELLO.COM in $build"
            [ -f "$build/SERPROBE.COM" ] || fail "no SERPROBE.COM (tick86::serial) in $build"
            "$source_dir/tests/dos/run-dosbox.sh" "$build/HELLO.COM" "$build/run" 20
            [ "$(cat "$build/run/STATUS.TXT")" = 0 ] \
                || fail "HELLO.COM exit status '$(cat "$build/run/STATUS.TXT")'"
            cp "$build/run/OUT.TXT" "$build/out.txt"
            echo "HELLO.COM: $(wc -c <"$build/HELLO.COM") bytes"
            ;;
    esac
    printf 'sum 15\nscheduler ended\nown names kept\n' >"$build/expected.txt"
    cmp -s "$build/out.txt" "$build/expected.txt" || {
        cat "$build/out.txt"
        fail "$build: output differs from the expected"
    }
}

# The installed headers are the public ones and nothing else, need no
# header of a tool (valgrind's) and each compiles alone (on the host), and
# the library has none of the tests' hooks.
check_installed_tree() {
    include=$work/prefix/include
    case $port in
        host) port_dir=hosted_linux port_headers="hosted_interrupts.h hosted_port.h hosted_time.h hosted_trace.h" ;;
        dos) port_dir=pc_real_mode port_headers="pc_interrupts.h pc_keyboard.h" ;;
    esac
    {
        for header in kernel/fault.h kernel/kernel_config.h kernel/scheduler.h \
            kernel/task_control.h kernel/task_info.h kernel/task_record.h kernel/task_report.h \
            lists/list.h queues/queue.h port/port.h tick86.h; do
            echo "tick86/$header"
        done
        for header in port_api.h port_config.h port_inline.h $port_headers; do
            echo "tick86/port/$port_dir/$header"
        done
        if [ "$port" = dos ]; then
            echo "tick86/drivers/serial/serial.h"
            (cd "$source_dir/runtime/dos/include" && ls ./*.h) \
                | sed 's|^\./|tick86/runtime/dos/include/|'
        fi
    } | sort >"$work/headers-expected.txt"
    (cd "$include" && find . -type f | sed 's|^\./||' | sort) >"$work/headers-installed.txt"
    diff "$work/headers-expected.txt" "$work/headers-installed.txt" >"$work/headers.diff" || {
        cat "$work/headers.diff"
        fail "the installed headers are not the public ones (< missing, > not public)"
    }
    if grep -rq '#include <valgrind' "$include"; then
        fail "an installed header needs valgrind's headers: $(grep -rl '#include <valgrind' "$include")"
    fi
    if [ "$port" = host ]; then
        while read -r header; do
            echo "#include \"${header#tick86/}\"" \
                | ${compiler:-c++} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -x c++ \
                    -I "$include" -I "$include/tick86" -I "$include/tick86/port/$port_dir" - \
                    >"$work/header-alone.log" 2>&1 || {
                cat "$work/header-alone.log"
                fail "$header does not compile on its own"
            }
        done <"$work/headers-installed.txt"
        hooks=$(nm -C "$work/prefix/lib/libtick86.a" 2>/dev/null \
            | grep -E ' [TDBR] .*(hosted_heap_fail_after|hosted_heap_live_blocks|hosted_heap_release_all|hosted_set_clock|hosted_inject_|hosted_cancel_injection|hosted_injection_armed|hosted_enable_points|fire_injection)' \
            || true)
        [ -z "$hooks" ] || fail "the installed library has test hooks: $hooks"
    fi
}

if [ "$port" = dos ]; then
    kernel_toolchain="-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/dos-toolchain.cmake"
    installed_toolchain="-DCMAKE_TOOLCHAIN_FILE=$work/prefix/lib/cmake/tick86/dos-toolchain.cmake"
    subdirectory_options="$kernel_toolchain"
else
    compiler_option=${compiler:+-DCMAKE_CXX_COMPILER=$compiler}
    kernel_toolchain="$compiler_option"
    installed_toolchain="$compiler_option"
    # -Wpadded: warns of the padding in the kernel's records, in its own
    # sources too; the application lets it warn, in its own code as well.
    subdirectory_options="$compiler_option -DTICK86_SANITIZE=ON -DCMAKE_CXX_FLAGS=-Wpadded
        -DPACKAGE_CHECK_WARNINGS=-Wno-error=padded"
fi

# 1. The installed package.
# With the tests' hooks on, as a build with the tests has them: the install
# leaves them out all the same.
step configure-kernel cmake -S "$source_dir" -B "$work/kernel" $kernel_toolchain \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" -DTICK86_TESTS=OFF -DTICK86_DEMO=OFF -DTICK86_EXAMPLES=OFF \
    -DTICK86_INJECTION=ON
step build-kernel cmake --build "$work/kernel" -j "$jobs"
step install-kernel cmake --install "$work/kernel"
[ -f "$work/prefix/lib/cmake/tick86/tick86Config.cmake" ] || fail "no package configuration installed"
check_installed_tree
if [ "$port" = host ]; then
    grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$work/kernel/CMakeCache.txt" \
        || fail "tick86 on its own with no build type did not default to RelWithDebInfo"
fi
if grep -rq -- '-Werror' "$work/prefix/lib/cmake/tick86"; then
    fail "the package passes -Werror on to applications"
fi
step configure-installed cmake -S "$app" -B "$work/installed" $installed_toolchain \
    -DCMAKE_PREFIX_PATH="$work/prefix"
step build-installed cmake --build "$work/installed" -j "$jobs"
run_app "$work/installed"
echo "PASS find_package(tick86), $port"

# The installed gdb script, loaded alone: it lets the port's signals through
# (or the run would stop at the first tick), and finds the kernel's types
# in the installed library.
if [ "$port" = host ]; then
    gdb_out=$work/gdb-installed.txt
    timeout -k 5 60 gdb -nx -batch -ex "source $work/prefix/share/tick86/gdb/tick86.py" \
        -ex 'break scheduler_stop' -ex run -ex 'info tasks' -ex kill \
        "$work/installed/demo" >"$gdb_out" 2>&1 || true
    grep -q -E '^\*  Consumer +3 +3 .* running$' "$gdb_out" || {
        cat "$gdb_out"
        fail "gdb with the installed tick86.py did not list the running task"
    }
    echo "PASS gdb -ex 'source <prefix>/share/tick86/gdb/tick86.py': info tasks"
fi

# The package refuses a build for the other port, saying what to do, in
# one sentence.
if [ "$port" = dos ]; then
    mismatch_options=""
    refusal="this tick86 is built for DOS: configure the application with -DCMAKE_TOOLCHAIN_FILE=$work/prefix/lib/cmake/tick86/dos-toolchain.cmake"
else
    mismatch_options="-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/dos-toolchain.cmake"
    refusal="this tick86 is built for the hosted Linux port, not for the DOS toolchain in use: configure the application without it"
fi
if cmake -S "$app" -B "$work/mismatch" -DCMAKE_PREFIX_PATH="$work/prefix" $mismatch_options \
    >"$work/mismatch.log" 2>&1; then
    fail "the $port package was accepted for the other port"
fi
# CMake wraps the reason over lines.
tr -s ' \n' '  ' <"$work/mismatch.log" | grep -q -F "$refusal" || {
    cat "$work/mismatch.log"
    fail "the refusal is not the line: $refusal"
}
echo "PASS the $port package refuses the other port's build, saying what to do"

# 2. add_subdirectory.
step configure-subdirectory cmake -S "$app" -B "$work/subdirectory" \
    -DTICK86_SOURCE="$source_dir" $subdirectory_options
step build-subdirectory cmake --build "$work/subdirectory" -j "$jobs"
unwanted=$(cmake --build "$work/subdirectory" --target help \
    | grep -E -e 'tick86_(demo|example|test|bench)' -e '(^|[ .])test_' || true)
[ -z "$unwanted" ] || fail "add_subdirectory builds more than the kernel: $unwanted"
if [ "$port" = dos ]; then
    grep -q '^CMAKE_BUILD_TYPE:STRING=MinSizeRel$' "$work/subdirectory/CMakeCache.txt" \
        || fail "the DOS toolchain did not default to MinSizeRel"
else
    grep -rq -- '-fsanitize=address' "$work/subdirectory/CMakeFiles/demo.dir/flags.make" \
        || fail "TICK86_SANITIZE did not reach the application's code"
    grep -F "$source_dir/" "$work/build-subdirectory.log" \
        | grep -q -E '/(kernel|lists|queues|port)/[^ ]*\.cpp:[0-9:]+ warning: .*-Wpadded' \
        || fail "the kernel's code gave no -Wpadded warning: the check proves nothing"
fi
run_app "$work/subdirectory"
echo "PASS add_subdirectory(tick86), $port"
