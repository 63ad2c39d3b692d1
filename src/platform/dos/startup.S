# The start of DAYTURN.COM. DOS loads a .COM program at offset 100h of one
# segment, with CS, DS, ES and SS all naming it. It gives the program the
# largest free memory block but starts SP at FFFEh even when that block is
# smaller than the segment, so the start-up places the stack itself.
#include "platform/dos/dos_calls.h"

	.code16
	.section .text.startup, "ax"
	.globl _start
_start:
	cld
	# The word at offset 2 of the PSP is the segment just past the
	# program's block. A block that reaches past the segment's end leaves
	# the stack at the segment's top; a smaller one puts it at the block's.
	movw 2, %ax
	movw %cs, %bx
	subw %bx, %ax
	movw $0xFFFE, %sp
	cmpw $0x1000, %ax
	jae 1f
	shlw $4, %ax
	movw %ax, %sp
	# The block must hold the image, its zeroed data and the stack; short
	# of that, the program says so and ends with status 5 before doing
	# anything more.
	cmpw $__memory_need, %ax
	jb not_enough_memory
1:
	# DOS does not clear memory: zero what the program expects zeroed.
	movw $__bss_start, %di
	movw $__bss_end, %cx
	subw %di, %cx
	xorb %al, %al
	rep stosb
	# A disk error (a write-protected or missing floppy, a bad sector)
	# calls int 24h, whose handler from DOS asks on the console what to
	# do and waits. This one answers "fail", so that the call that met
	# the disk error fails and the run goes on as for any failed call.
	# Where DOS allows no fail for an error, it takes the answer as abort
	# and ends the program, which the journal covers as it covers a kill.
	# DOS puts back its own handler, kept in the PSP, when the program
	# ends.
	movw $(DOS_FN_SET_VECTOR << 8 | 0x24), %ax
	movw $critical_error, %dx
	int $0x21
	# The compiled code addresses through 32-bit registers: the stack
	# pointer's upper half must be zero.
	movzwl %sp, %esp
	# The program's entry never returns; it ends through int 21h, 4Ch.
	calll dos_main
	hlt

critical_error:
	movb $DOS_CRITICAL_FAIL, %al
	iret

not_enough_memory:
	movw $(DOS_FN_WRITE << 8), %ax
	movw $1, %bx
	movw $not_enough_memory_text_end - not_enough_memory_text, %cx
	movw $not_enough_memory_text, %dx
	int $0x21
	movw $(DOS_FN_EXIT << 8 | 5), %ax
	int $0x21
not_enough_memory_text:
	.ascii "NOT ENOUGH MEMORY\r\n"
not_enough_memory_text_end:
