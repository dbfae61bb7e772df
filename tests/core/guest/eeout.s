# Writes a line to the EE character output port, a byte at a time, then two more lines in one
# word ("ok\r\n": the carriage return ends the line, the line feed after it is dropped).
    .set noreorder
    .set noat
    .text
    .globl start
start:
    lui     $4, 0xB000
    ori     $4, $4, 0xF180      # the port, uncached
    la      $5, text
next:
    lbu     $6, 0($5)
    beq     $6, $0, word
    addiu   $5, $5, 1
    beq     $0, $0, next
    sb      $6, 0($4)
word:
    lui     $6, 0x0A0D
    ori     $6, $6, 0x6B6F      # 'o' 'k' CR LF, lowest byte first
    sw      $6, 0($4)
    b       done                # reached through a branch, so a block starts there
    nop
done:
    break
    b       done                # the block ends here, before the text
    nop

text:   .asciz  "Hello from the EE\n"
