# Cross build for 32-bit ARMv7 boards (Debian armhf) with Debian's cross
# toolchain and the armhf libraries installed side by side (multiarch).
# Tests run under qemu user emulation, so ctest works on the build host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc-12)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++-12)

# The ABI of some argument passing changed in GCC 7.1; every part is built with
# the same compiler, so the note is noise.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# The armhf run-time libraries are the multiarch ones (libc6:armhf and the
# rest under /lib/arm-linux-gnueabihf), so the loader must come from the same
# root: "-L /usr/arm-linux-gnueabihf" would pair the cross toolchain's loader
# with the multiarch libc, and every program that starts a thread crashes.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Headers and libraries come from the armhf multiarch folders; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must see the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
