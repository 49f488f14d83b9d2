/* The DOS installer's MZ image: a 32-byte header, then code and data
   loaded at offset 100h of the PSP's segment, then the BSS and the stack
   inside the same 64 KB. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)
SECTIONS {
  .mzheader 0xE0 : { KEEP(*(.mzheader)) }
  .text 0x100 : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Nothing runs static constructors: there must be none. */
  .init_array : { *(.init_array* .ctors*) }
  _image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  _file_size = _image_end - 0xE0;
  _mz_last_page = _file_size % 512;
  _mz_pages = (_file_size + 511) / 512;
  _mz_min_alloc = (0x10000 - _image_end + 15) / 16;
  /* The installer reads its Payload from offset 53950 of its own file. */
  ASSERT(_file_size <= 53950, "the image runs into the Payload at 53950")
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run")
  /* The decoder's model (8 KB) is on the stack while the stream decodes. */
  ASSERT(__bss_end <= 0xD000, "image and BSS leave less than 12 KB of stack")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
