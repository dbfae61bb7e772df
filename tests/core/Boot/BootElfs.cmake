# A boot program assembled and linked by the MIPS cross binutils: game.elf, game-stripped.elf (its
# symbols taken out) and game.sym (its symbols, from nm).
find_program(MIPS_AS mipsel-linux-gnu-as REQUIRED)
find_program(MIPS_LD mipsel-linux-gnu-ld REQUIRED)
find_program(MIPS_STRIP mipsel-linux-gnu-strip REQUIRED)
find_program(MIPS_NM mipsel-linux-gnu-nm REQUIRED)

set(TAVRO_BOOT_ELF_DIR ${CMAKE_CURRENT_BINARY_DIR}/Boot)
set(guest ${CMAKE_CURRENT_SOURCE_DIR}/Boot/guest)
set(out ${TAVRO_BOOT_ELF_DIR}/game)
add_custom_command(
    OUTPUT ${out}.elf ${out}-stripped.elf ${out}.sym
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRO_BOOT_ELF_DIR}
    COMMAND ${MIPS_AS} -march=r5900 -mabi=32 -EL -o ${out}.o ${guest}/game.s
    COMMAND ${MIPS_LD} -EL -T ${guest}/link.ld -o ${out}.elf ${out}.o
    COMMAND ${MIPS_STRIP} -o ${out}-stripped.elf ${out}.elf
    COMMAND sh -c "${MIPS_NM} ${out}.elf > ${out}.sym"
    DEPENDS ${guest}/game.s ${guest}/link.ld
    VERBATIM)
add_custom_target(boot_media_elfs DEPENDS ${out}.elf ${out}-stripped.elf ${out}.sym)
