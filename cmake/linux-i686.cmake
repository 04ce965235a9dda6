# Builds Korvane and its tests as 32-bit Linux programs with Debian's g++-multilib: a 32-bit
# size_t and the same SSE2 floating point as the 32-bit Windows build, on a machine where Wine's
# 32-bit half may not run. Where the kernel cannot run 32-bit programs, the tests run under
# qemu-i386-static (Debian's qemu-user-static); see the top CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# The x87 unit would keep the resampler's sums in 80 bits and round them unlike every other build.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
# Debian's GoogleTest libraries are 64-bit only: its sources are built with this toolchain.
set(KORVANE_GOOGLETEST_FROM_SOURCE ON CACHE BOOL "")
