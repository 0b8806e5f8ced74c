/* Program entry. DOS enters with DS = ES = PSP segment and SS:SP from the
 * MZ header. Contract of DosStart: called with the PSP segment in EAX
 * (regparm), DS = ES = SS = data segment, ESP high half zero, DF clear,
 * bss zeroed; it never returns. */
    .code16
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    cli
    movw    %ds, %bx                /* PSP segment */
    movw    %cs, %ax
    addw    $__code_paras, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %ss
    movl    $__stack_top, %esp
    sti
    cld
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb
    movzwl  %bx, %eax
    calll   DosStart
1:  hlt
    jmp     1b

    .section .note.GNU-stack,"",@progbits
