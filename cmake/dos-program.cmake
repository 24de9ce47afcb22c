# tick86_dos_program(TARGET FILE.COM): turns the linked image of TARGET into
# a DOS .COM at the top of the build tree (objcopy keeps the loaded sections,
# from offset 0x100 on; .bss is left out and cleared by the start-up). The
# .COM is built with `all`, by a target named after the file.
function(tick86_dos_program target com_name)
    set(com_file ${CMAKE_BINARY_DIR}/${com_name})
    add_custom_command(OUTPUT ${com_file}
        COMMAND objcopy -O binary $<TARGET_FILE:${target}> ${com_file}
        DEPENDS ${target}
        COMMENT "DOS program ${com_name}")
    string(REPLACE "." "_" com_target ${com_name})
    add_custom_target(${com_target} ALL DEPENDS ${com_file})
endfunction()
