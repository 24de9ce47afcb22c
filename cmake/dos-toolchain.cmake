# Cross build for DOS in real mode: GCC's 16-bit code generation (32-bit
# operands and addresses under operand and address prefixes), linked by GNU
# ld into a flat .COM at offset 0x100 (cmake/dos-program.cmake).
#
# -mregparm=3: the first three arguments travel in EAX, EDX and ECX, which is
#   how a task's function receives its parameter from the frame (in EAX).
# -mpreferred-stack-boundary=2: no SSE, so no 16-byte stack alignment needed
#   on these small stacks.
# -mstringop-strategy=libcall: block copies and fills go through memcpy and
#   memset, which load ES themselves; no other compiled code depends on ES.
# -mno-80387: no floating point. The port saves no coprocessor state at a
#   switch, so x87 code in two tasks would corrupt each other's registers;
#   without the coprocessor instructions the compiler calls soft-float
#   routines instead, which this run time does not have, and a program that
#   computes with float or double fails to link.
# -nostdinc: no header of the host's C library. The kernel's target brings
#   the DOS run time's own <string.h>, <stdio.h> and <stdlib.h>, and the
#   layout of a .COM (port/pc_real_mode/dos/dos.ld), to every program that
#   links it, so this file names nothing of the source tree and works the
#   same from the source tree and from an installed package.
#
# With this file the PC port is the default (TICK86_PORT), and a build that
# names no build type is optimised for size: an unoptimised .COM is half as
# large again and its tasks have far less free stack.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(TICK86_TOOLCHAIN_PORT pc_real_mode)
set(CMAKE_BUILD_TYPE_INIT MinSizeRel)

set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -mregparm=3 -mpreferred-stack-boundary=2 -mstringop-strategy=libcall -mno-80387 \
-ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics \
-fno-use-cxa-atexit -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -nostdinc")
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")

set(CMAKE_CXX_LINK_EXECUTABLE
    "ld -m elf_i386 -nostdlib --gc-sections -z noexecstack --no-warn-rwx-segments -Map <TARGET>.map <LINK_FLAGS> <OBJECTS> -o <TARGET> --start-group <LINK_LIBRARIES> --end-group")
