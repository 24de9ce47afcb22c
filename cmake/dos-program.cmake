# tick86_dos_program(TARGET FILE.COM): turns the linked image of the
# executable TARGET, which links tick86::tick86 and is built with the DOS
# toolchain, into the DOS program FILE.COM at the top of the build tree
# (${CMAKE_BINARY_DIR}). FILE.COM is built with `all`, by a target named
# after it (DEMO.COM: DEMO_COM). Run it with `dosbox FILE.COM`.
#
# objcopy keeps the loaded sections, from offset 0x100 on; .bss is left out
# and cleared by the start-up.
function(tick86_dos_program target com_name)
    if(NOT com_name MATCHES "^[A-Za-z0-9_-]+\\.[Cc][Oo][Mm]$")
        message(FATAL_ERROR "tick86_dos_program: '${com_name}' is not a NAME.COM file name")
    endif()
    set(com_file ${CMAKE_BINARY_DIR}/${com_name})
    add_custom_command(OUTPUT ${com_file}
        COMMAND objcopy -O binary $<TARGET_FILE:${target}> ${com_file}
        DEPENDS ${target}
        COMMENT "DOS program ${com_name}")
    string(REPLACE "." "_" com_target ${com_name})
    add_custom_target(${com_target} ALL DEPENDS ${com_file})
endfunction()
