# Every dependency comes from a Debian package installed by scripts/setup.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(SDL_MIXER REQUIRED IMPORTED_TARGET SDL_mixer)
# Xlib, which SDL's X11 driver uses: the display driver watches its
# connection for a window's close (src/device/WindowCloseWatch.h).
find_package(X11 REQUIRED)
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)

find_path(UCL_INCLUDE_DIR ucl/ucl.h REQUIRED)
find_library(UCL_LIBRARY ucl REQUIRED)
add_library(pel_ucl INTERFACE)
target_include_directories(pel_ucl INTERFACE ${UCL_INCLUDE_DIR})
target_link_libraries(pel_ucl INTERFACE ${UCL_LIBRARY})

pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
