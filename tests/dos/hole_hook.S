# An int 21h hook for HOLE.COM that makes the calls of one DOS function
# meet a disk error, as a write-protected or missing disk would: it calls
# the int 24h handler in place as DOS does and, when the handler answers
# "fail", returns the call with the carry set and error 53h, as DOS does.
# Another answer lets the call go on to DOS.
#include "platform/dos/dos_calls.h"

	.code16
	.text
	.globl critical_hook
	.globl hook_function, hook_program, hook_count, hook_own, hook_answer, hook_previous
critical_hook:
	pushfw
	cmpb %cs:hook_function, %ah
	jne pass
	# Writes fail only on files: handles 0 to 4 are the standard devices.
	cmpb $0x40, %ah
	jne 1f
	cmpw $5, %bx
	jb pass
1:	popfw
	pushw %ds
	pushaw
	# The handler in place, from the interrupt table.
	xorw %ax, %ax
	movw %ax, %ds
	movw 0x90, %ax
	movw 0x92, %dx
	movw %cs, %bx
	movw %bx, %ds
	movw %ax, vector24
	movw %dx, vector24 + 2
	incw hook_count
	cmpw hook_program, %dx
	jne 2f
	incw hook_own
2:	# A disk error in a file's data on drive C:, with fail, retry and
	# ignore allowed; a write is "write-protected", an open "not ready".
	movw $0x3E02, %ax
	movw $DOS_CRITICAL_NOT_READY, %di
	cmpb $0x40, hook_function
	jne 3f
	orb $1, %ah
	movw $DOS_CRITICAL_WRITE_PROTECTED, %di
3:	xorw %bp, %bp
	xorw %si, %si
	pushfw
	lcallw *vector24
	movb %al, %cs:hook_answer
	popaw
	popw %ds
	cmpb $DOS_CRITICAL_FAIL, %cs:hook_answer
	jne 4f
	movw $DOS_FAIL_ON_INT24, %ax
	pushw %bp
	movw %sp, %bp
	orb $1, 6(%bp)
	popw %bp
	iretw
pass:
	popfw
4:	ljmpw *%cs:hook_previous

	.data
vector24:	.word 0, 0
hook_previous:	.word 0, 0
hook_function:	.byte 0
hook_answer:	.byte 0
	.balign 2
hook_program:	.word 0
hook_count:	.word 0
hook_own:	.word 0
