// The program's entry, its interrupt entries and its far call, in 16-bit
// real-mode code. The program is one segment (realmode/program.ld): code,
// data, heap and stacks share it, and CS = DS = ES = SS = that segment while
// the program's own code runs.
//
// The compiled code (clang -m16) returns with a 32-bit `retl` and keeps
// 32-bit pointers whose upper halves must be zero, ESP's included: it is
// called here with `calll`, and ESP is always loaded whole.

        .code16
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        // DOS enters with CS:IP and SS:SP from the header (both in our
        // segment) and DS = ES = the program segment prefix.
        cli
        mov     %cs, %ax
        mov     %ax, %ss
        movl    $__stack_top, %esp
        sti
        mov     %ax, %ds
        push    %es
        // Give DOS back everything past our segment's end, so that function
        // 48h can hand out the data blocks: BX = paragraphs from the PSP on.
        mov     %ax, %bx
        mov     %es, %dx
        sub     %dx, %bx
        add     $__memory_paragraphs, %bx
        mov     $0x4a, %ah
        int     $0x21
        mov     %cs, %ax
        mov     %ax, %es
        cld
        // Zero the BSS, which the file does not hold.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        pop     kestravo_psp_segment
        // The x87: exceptions masked, rounding to nearest, double precision,
        // so that real numbers come out as a double's arithmetic gives them.
        fninit
        fldcw   fpu_control_word
        // Static constructors. ESI survives the calls (the ABI saves it).
        movl    $__init_array_start, %esi
1:      cmpl    $__init_array_end, %esi
        jae     2f
        calll   *(%esi)
        addl    $4, %esi
        jmp     1b
2:      calll   kestravo_program
        // The program came back: a normal end.
        mov     $0x4c00, %ax
        int     $0x21

// --- interrupt entries --------------------------------------------------------------
//
// Entry N calls kestravo_interrupt_routines[N]. An interrupt may come while
// SS is not ours (DOS's stack, the voice driver's): the entry keeps only ten
// bytes on the interrupted stack, switches to the program's interrupt stack,
// saves every register there, calls the routine with DS = ES = SS = our
// segment, restores everything and returns from the interrupt. Routines run
// with interrupts masked, so entries never nest and one stack serves them.

        .text
        .macro  interrupt_entry number
        .globl  kestravo_interrupt_entry_\number
kestravo_interrupt_entry_\number:
        push    %ds
        pushl   %eax
        pushl   %ebx
        mov     $(\number * 4), %bx
        jmp     interrupt_common
        .endm

        interrupt_entry 0
        interrupt_entry 1
        interrupt_entry 2
        interrupt_entry 3

interrupt_common:
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ss, interrupted_ss
        movl    %esp, interrupted_esp
        mov     %ax, %ss
        movl    $__interrupt_stack_top, %esp
        pushal
        push    %es
        mov     %ax, %es
        cld
        calll   *kestravo_interrupt_routines(%bx)
        pop     %es
        popal
        mov     interrupted_ss, %ss
        movl    interrupted_esp, %esp
        popl    %ebx
        popl    %eax
        pop     %ds
        iret

// --- far call -----------------------------------------------------------------------
//
// kestravo_far_call(segment, offset): loads AX, BX, CX, DX, SI, DI and ES
// from kestravo_far_call_registers, calls segment:offset far and stores them
// and the carry flag back. Every other register, DS and ES included, is as
// before; the callee may change DS (the results are stored through CS).

        .globl  kestravo_far_call
kestravo_far_call:
        pushal
        push    %ds
        push    %es
        // Above the 36 bytes pushed: the return address, then the arguments.
        movl    %esp, %ebp
        movw    40(%ebp), %ax
        mov     %ax, far_call_target + 2
        movw    44(%ebp), %ax
        mov     %ax, far_call_target
        mov     kestravo_far_call_registers + 12, %es
        mov     kestravo_far_call_registers + 0, %ax
        mov     kestravo_far_call_registers + 2, %bx
        mov     kestravo_far_call_registers + 4, %cx
        mov     kestravo_far_call_registers + 6, %dx
        mov     kestravo_far_call_registers + 8, %si
        mov     kestravo_far_call_registers + 10, %di
        lcallw  *far_call_target
        mov     %ax, %cs:kestravo_far_call_registers + 0
        mov     %bx, %cs:kestravo_far_call_registers + 2
        mov     %cx, %cs:kestravo_far_call_registers + 4
        mov     %dx, %cs:kestravo_far_call_registers + 6
        mov     %si, %cs:kestravo_far_call_registers + 8
        mov     %di, %cs:kestravo_far_call_registers + 10
        mov     %es, %cs:kestravo_far_call_registers + 12
        setc    %cs:kestravo_far_call_registers + 16
        cld
        pop     %es
        pop     %ds
        popal
        retl

        .section .rodata
fpu_control_word:
        .word   0x027f

        .bss
        .globl  kestravo_psp_segment
kestravo_psp_segment:
        .word   0
interrupted_ss:
        .word   0
        .balign 4
interrupted_esp:
        .long   0
far_call_target:
        .word   0, 0
