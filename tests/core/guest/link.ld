/* Puts the code at the load address that the build passes in GUEST_BASE. */
ENTRY(start)
SECTIONS
{
    . = GUEST_BASE;
    .text : { *(.text) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
