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
  /* The memory block the program needs, from the PSP: the image, its
     zeroed data and the stack. The start-up refuses a smaller block. The
     deepest run measured in DOSBox used 2,250 bytes of stack; the rest
     is room for the interrupt handlers that run on it. */
  __stack_size = 0xC00;
  __memory_need = __bss_end + __stack_size;
  ASSERT(__memory_need <= 0xFFF0, "the program does not fit its segment")
}
