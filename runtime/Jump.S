// Non-local jump for x86-64 (System V). Buffer layout (448 bytes):
//   0 rbx, 8 rbp, 16 r12, 24 r13, 32 r14, 40 r15, 48 stack pointer after return,
//   56 return address, 64 MXCSR (4 bytes), 68 x87 control word (2 bytes),
//   192..447 a block that setjmp clears and longjmp does not read.
// Unlike the C library's longjmp, a value of 0 is handed back unchanged.

    .text

    .globl qorHuxSetjmp
    .type qorHuxSetjmp, @function
    .p2align 4
qorHuxSetjmp:
    .cfi_startproc
    endbr64
    movq %rbx, 0(%rdi)
    movq %rbp, 8(%rdi)
    movq %r12, 16(%rdi)
    movq %r13, 24(%rdi)
    movq %r14, 32(%rdi)
    movq %r15, 40(%rdi)
    leaq 8(%rsp), %rdx
    movq %rdx, 48(%rdi)
    movq (%rsp), %rdx
    movq %rdx, 56(%rdi)
    stmxcsr 64(%rdi)
    fnstcw 68(%rdi)
    pxor %xmm0, %xmm0
    leaq 192(%rdi), %rdx
    leaq 448(%rdi), %rcx
1:
    movups %xmm0, 0(%rdx)
    movups %xmm0, 16(%rdx)
    addq $32, %rdx
    cmpq %rcx, %rdx
    jne 1b
    xorl %eax, %eax
    ret
    .cfi_endproc
    .size qorHuxSetjmp, .-qorHuxSetjmp

    .globl qorHuxLongjmpRaw
    .hidden qorHuxLongjmpRaw
    .type qorHuxLongjmpRaw, @function
    .p2align 4
qorHuxLongjmpRaw:
    .cfi_startproc
    endbr64
    movl %esi, %eax
    movq 0(%rdi), %rbx
    movq 8(%rdi), %rbp
    movq 16(%rdi), %r12
    movq 24(%rdi), %r13
    movq 32(%rdi), %r14
    movq 40(%rdi), %r15
    ldmxcsr 64(%rdi)
    fldcw 68(%rdi)
    movq 48(%rdi), %rsp
    jmpq *56(%rdi)
    .cfi_endproc
    .size qorHuxLongjmpRaw, .-qorHuxLongjmpRaw

    .section .note.GNU-stack, "", @progbits
