# The part that every static Linux cross build shares, included by the
# toolchain file of each target after it has set `korvane_cross_processor`
# (the processor, which is also the first word of Debian's triplet for it).
# The programs are linked statically so that qemu's user-mode emulator runs
# them without a sysroot of the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${korvane_cross_processor})

set(CMAKE_C_COMPILER ${korvane_cross_processor}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${korvane_cross_processor}-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${korvane_cross_processor}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# ctest runs the built tests through qemu's user-mode emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${korvane_cross_processor}-static)
