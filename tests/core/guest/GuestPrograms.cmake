# Guest programs of the EE tests, assembled by the MIPS cross binutils: each <name>.s becomes
# <name>.bin (the raw image from its load address) and <name>.sym (its symbols, from nm); a program
# may also be linked as a boot ELF of its own with a given entry point.
find_program(MIPS_AS mipsel-linux-gnu-as REQUIRED)
find_program(MIPS_LD mipsel-linux-gnu-ld REQUIRED)
find_program(MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(MIPS_NM mipsel-linux-gnu-nm REQUIRED)

set(TAVRO_GUEST_DIR ${CMAKE_CURRENT_BINARY_DIR}/guest)
set(TAVRO_GUEST_OUTPUTS "")

# Links the program at the given guest virtual address.
function(tavro_guest_program name address)
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/guest/${name}.s)
    set(script ${CMAKE_CURRENT_SOURCE_DIR}/guest/link.ld)
    set(out ${TAVRO_GUEST_DIR}/${name})
    add_custom_command(
        OUTPUT ${out}.bin ${out}.sym
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRO_GUEST_DIR}
        COMMAND ${MIPS_AS} -march=r5900 -mabi=32 -EL -I ${CMAKE_CURRENT_SOURCE_DIR}/guest -o ${out}.o ${src}
        COMMAND ${MIPS_LD} -EL -N -T ${script} --defsym=GUEST_BASE=${address} -o ${out}.elf ${out}.o
        COMMAND ${MIPS_OBJCOPY} -O binary -j .text ${out}.elf ${out}.bin
        COMMAND sh -c "${MIPS_NM} ${out}.elf > ${out}.sym"
        DEPENDS ${src} ${script} ${CMAKE_CURRENT_SOURCE_DIR}/guest/snippets.inc
        VERBATIM)
    set(TAVRO_GUEST_OUTPUTS ${TAVRO_GUEST_OUTPUTS} ${out}.bin ${out}.sym PARENT_SCOPE)
    set(TAVRO_GUEST_BASE_${name} ${address} PARENT_SCOPE)
endfunction()

# <elf>.elf: the program linked again with its entry point at entry (a symbol or an address).
function(tavro_guest_elf name entry elf)
    set(script ${CMAKE_CURRENT_SOURCE_DIR}/guest/link.ld)
    set(out ${TAVRO_GUEST_DIR}/${elf}.elf)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${MIPS_LD} -EL -N -T ${script} --defsym=GUEST_BASE=${TAVRO_GUEST_BASE_${name}} -e ${entry} -o ${out}
                ${TAVRO_GUEST_DIR}/${name}.o
        DEPENDS ${TAVRO_GUEST_DIR}/${name}.bin ${script}
        VERBATIM)
    set(TAVRO_GUEST_OUTPUTS ${TAVRO_GUEST_OUTPUTS} ${out} PARENT_SCOPE)
endfunction()

tavro_guest_program(branches 0x00100000)
tavro_guest_program(fetch_miss 0x00100000)
tavro_guest_program(boot 0x00080000)
tavro_guest_program(segment_jump 0x9FC01000)
tavro_guest_program(integer 0x00100000)
tavro_guest_program(mmi 0x00100000)
tavro_guest_program(bench_loop 0x00100000)
tavro_guest_program(loadstore 0x00100000)
tavro_guest_program(deci2 0x00100000)
tavro_guest_program(gamestart 0xBFC00000)
tavro_guest_program(savestate 0x00100000)
tavro_guest_program(cop0 0x00100000)
tavro_guest_program(fpu 0x00100000)
tavro_guest_program(interrupts 0x00100000)
tavro_guest_program(sifdma 0x00100000)
tavro_guest_program(eeout 0x00100000)
tavro_guest_program(cop2 0x00100000)
tavro_guest_program(disasm 0x00100000)
tavro_guest_program(rec_blocks 0x00100000)
tavro_guest_program(rec_split 0x00102FF0)
tavro_guest_program(rec_cop0 0x00100000)
tavro_guest_program(rec_block_ends 0x00100000)
tavro_guest_program(rec_transfers 0x00100000)
tavro_guest_program(rec_cop2 0x00180000)
tavro_guest_program(rec_segment_edge 0x9FFFFFF0)

# The games that the boot tests identify: entered past the BIOS part of their program.
tavro_guest_elf(boot entry boot_game)
tavro_guest_elf(gamestart 0x00082008 gamestart_game)

add_custom_target(core_guest_programs DEPENDS ${TAVRO_GUEST_OUTPUTS})
