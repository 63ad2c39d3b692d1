/* DAYTURN.COM: one flat image loaded at offset 100h of its segment, the
   program's zeroed data behind it. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
SECTIONS
{
  /* The command tail in the program segment prefix: its length, the text
     and a CR. */
  __psp_tail = 0x80;

  . = 0x100;
  .text : { *(.text.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  __image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }

  /* Nothing runs before dos_main: a constructor would be lost. */
  ASSERT(SIZEOF(.init_array) == 0, "a static object needs a constructor")
  /* Code, data and zeroed data leave at least 8 KiB of the segment for the
     stack. */
  ASSERT(__bss_end <= 0xE000, "the program does not fit its segment")
}
