# Cross-compiles for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu;
# qemu-aarch64-static runs what it builds.
set(korvane_cross_processor aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static-cross.cmake)
