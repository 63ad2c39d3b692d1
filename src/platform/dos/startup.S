# The start of DAYTURN.COM. DOS loads a .COM program at offset 100h of one
# segment, with CS, DS, ES and SS all naming it and SP near its top, and
# leaves memory as it found it.
	.code16
	.section .text.startup, "ax"
	.globl _start
_start:
	cld
	# DOS does not clear memory: zero what the program expects zeroed.
	movw $__bss_start, %di
	movw $__bss_end, %cx
	subw %di, %cx
	xorb %al, %al
	rep stosb
	# The compiled code addresses through 32-bit registers: the stack
	# pointer's upper half must be zero.
	movzwl %sp, %esp
	# The program's entry never returns; it ends through int 21h, 4Ch.
	calll dos_main
	hlt
