# Cross-compiles for big-endian 64-bit s390x Linux with Debian's
# g++-s390x-linux-gnu; qemu-s390x-static runs what it builds.
set(korvane_cross_processor s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static-cross.cmake)
