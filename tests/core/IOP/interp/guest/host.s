# Files through the "host:" device and text through the IOP's standard output and Kprintf, all by
# calls into linked import stubs. Each result (v0) is saved; an import the host does not serve
# answers -99 from notServed.
        .include "iop.inc"
        .macro call stub, a0=$zero, a1=$zero, a2=$zero
        move $a0, \a0
        move $a1, \a1
        jal \stub
        move $a2, \a2
        save $v0
        .endm
        begin
        la $sp, stackTop
        la $s1, created
        li $t0, 0x602               # write-only, create, truncate
        call ioOpen, $s1, $t0
        move $s2, $v0
        la $s3, digits
        li $t0, 10
        call ioWrite, $s2, $s3, $t0
        li $t0, 2
        call ioLseek, $s2, $t0, $zero
        call ioClose, $s2
        call ioClose, $s2           # no longer open: left to the IOP
        call ioOpen, $s1, $zero     # read-only
        move $s2, $v0
        li $t0, 3
        call ioLseek, $s2, $t0, $zero
        la $s3, buffer
        li $t0, 4
        call ioRead, $s2, $s3, $t0
        li $t0, 2
        call ioLseek, $s2, $zero, $t0
        li $t0, 4
        call ioRead, $s2, $s3, $t0  # at the end
        li $t0, 3
        call ioLseek, $s2, $zero, $t0
        li $t1, 0x1F800000          # not IOP RAM: left to the IOP
        li $t0, 4
        call ioRead, $s2, $t1, $t0
        call ioClose, $s2
        # Names the root does not cover, each refused, also for writing with create and truncate.
        li $t0, 0x602
        la $t1, upName
        call ioOpen, $t1, $t0
        la $t1, absName
        call ioOpen, $t1, $t0
        la $t1, driveName
        call ioOpen, $t1, $zero
        la $t1, linkName
        call ioOpen, $t1, $t0
        la $t1, dirLinkName
        call ioOpen, $t1, $t0
        la $t1, missingName
        call ioOpen, $t1, $zero
        la $t1, dirName
        call ioOpen, $t1, $zero
        la $t1, cdromName           # another device: left to the IOP
        call ioOpen, $t1, $zero
        la $t1, nestedName          # a folder below the root, host0: and /usr/local/
        call ioOpen, $t1, $zero
        call ioClose, $v0
        # Standard output, with Shift_JIS text, and Kprintf.
        li $t0, 1
        la $t1, hello
        li $t2, 12
        call ioWrite, $t0, $t1, $t2
        li $t0, 3
        sw $t0, 16($sp)
        li $t0, 0xAB
        sw $t0, 20($sp)
        li $t0, 0x5A
        sw $t0, 24($sp)
        la $a0, format
        li $a1, 5
        la $a2, ab
        li $a3, 7
        li $v0, 0x77
        jal kprintf
        nop
        save $v0                    # left as it was
        lw $t0, 4($sp)              # a1-a3 now lie on the stack after the format
        save $t0
        b done
        nop

        .align 2
        .word 0x41E00000, 0, 0x101
        .ascii "ioman\0\0\0"
ioOpen: j notServed
        addiu $zero, $zero, 4
ioClose: j notServed
        addiu $zero, $zero, 5
ioRead: j notServed
        addiu $zero, $zero, 6
ioWrite: j notServed
        addiu $zero, $zero, 7
ioLseek: j notServed
        addiu $zero, $zero, 8
        .word 0, 0
        .word 0x41E00000, 0, 0x101
        .ascii "sysmem\0\0"
kprintf: j notServed
        addiu $zero, $zero, 14
        .word 0, 0
notServed:
        jr $ra
        li $v0, -99

created: .asciz "host:data.bin"
upName: .asciz "host:sub/../../outside.txt"
absName: .asciz "host:/etc/hostname"
driveName: .asciz "host:D:\\x.bin"
linkName: .asciz "host:escape.txt"
dirLinkName: .asciz "host:outlink/outside.txt"
missingName: .asciz "host:missing.bin"
dirName: .asciz "host:sub"
cdromName: .asciz "cdrom0:SYSTEM.CNF"
nestedName: .asciz "host0:/usr/local/sub\\inner.bin"
digits: .ascii "0123456789"
hello:  .ascii "hello \x93\xfa\x96\x7b\0zz"
format: .asciz "%d-%s|%u|%f|%5x|%%|%c\n"
ab:     .asciz "ab"
        .align 4
buffer: .space 16
stack:  .space 64
stackTop: .space 64
        finish
