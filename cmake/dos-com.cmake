# Builds DAYTURN.COM, a DOS program for the 386 and later, with the host's
# gcc in its 16-bit code mode and the host's linker. There is no C library:
# the program brings the little it uses.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# The archive tools that index link-time optimisation objects.
set(CMAKE_AR gcc-ar)
set(CMAKE_RANLIB gcc-ranlib)
# Without a C library the compiler checks cannot link a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# -mregparm=3 passes the first three arguments in registers, which makes
# the program about 380 bytes smaller: every function is compiled here, the
# int 21h wrappers are inline assembly, and the start-up's call into
# dos_main passes none. -flto optimises the whole program at the link,
# which saves about 1,200 bytes more, and -fomit-frame-pointer, off by
# default for 16- and 32-bit code, frees BP for the compiler: about 730
# more. -mrtd (a function pops its own arguments) and -fshort-enums (an
# enum as small as its values) save about 160 bytes between them: nothing
# the program calls was compiled without them.
set(dos_flags "-flto -m16 -march=i386 -ffreestanding -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns -mpreferred-stack-boundary=2 -mregparm=3 -fomit-frame-pointer -mrtd -fshort-enums -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${dos_flags}")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "-m16")
# -Oz, which favours size over speed further than -Os, saves about 160
# bytes. Set in the cache here, before the compiler's defaults are.
set(CMAKE_C_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of a size-optimised build")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of a size-optimised build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto -m16 -mrtd -fshort-enums -nostdlib -no-pie -Wl,--gc-sections")
