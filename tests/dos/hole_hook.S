# An int 21h hook for HOLE.COM that makes the calls of one DOS function
# meet a disk error, as a write-protected or missing disk would: it calls
# the int 24h handler in place as DOS does and, when the handler answers
# "fail", returns the call with the carry set and error 53h, as DOS does.
# Another answer lets the call go on to DOS. With hook_error set, the
# calls fail with that error instead, the handler not asked, as a DOS that
# reports the error itself does. With hook_strict set, it refuses what
# MS-DOS refuses on a file marked read-only and DOSBox's FAT driver allows:
# its removal, and its opening for writing (error 05h). DOSBox 0.74 changes
# no attributes (function 4301h succeeds and does nothing), so the hook
# keeps the name of the last file whose read-only mark was taken off, and
# takes that file for unmarked.
#include "platform/dos/dos_calls.h"

	.code16
	.text
	.globl critical_hook
	.globl hook_function, hook_program, hook_count, hook_own, hook_answer, hook_previous
	.globl hook_error, hook_strict
critical_hook:
	pushfw
	cmpb $0, %cs:hook_strict
	je 6f
	cmpw $(DOS_FN_ATTRIBUTES << 8 | 1), %ax
	jne 9f
	testb $1, %cl
	jnz 6f
	# The mark taken off: the name (DS:DX) kept.
	pushaw
	pushw %es
	movw %dx, %si
	pushw %cs
	popw %es
	movw $unmarked, %di
	movw $64, %cx
	rep movsb
	popw %es
	popaw
	jmp 6f
9:	cmpb $0x41, %ah
	je 5f
	cmpb $0x3D, %ah
	jne 6f
	testb $3, %al
	jz 6f
5:	# The file's attributes, from DOS (DS:DX names it).
	pushw %ax
	pushw %cx
	movw $(DOS_FN_ATTRIBUTES << 8), %ax
	pushfw
	lcallw *%cs:hook_previous
	jc 7f
	testb $1, %cl
	jz 7f
	# The name whose mark was taken off is unmarked.
	pushaw
	pushw %es
	movw %dx, %si
	pushw %cs
	popw %es
	movw $unmarked, %di
10:	lodsb
	scasb
	jne 11f
	testb %al, %al
	jnz 10b
	popw %es
	popaw
	jmp 7f
11:	popw %es
	popaw
	popw %cx
	popw %ax
	popfw
	movw $DOS_ACCESS_DENIED, %ax
	jmp refuse
7:	popw %cx
	popw %ax
6:	cmpb %cs:hook_function, %ah
	jne pass
	# Writes fail only on files: handles 0 to 4 are the standard devices.
	cmpb $0x40, %ah
	jne 1f
	cmpw $5, %bx
	jb pass
1:	cmpb $0, %cs:hook_error
	je 8f
	popfw
	movb %cs:hook_error, %al
	xorb %ah, %ah
	jmp refuse
8:	popfw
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
refuse:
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
hook_error:	.byte 0
hook_strict:	.byte 0
unmarked:	.fill 64, 1, 0xFF
	.balign 2
hook_program:	.word 0
hook_count:	.word 0
hook_own:	.word 0
