# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which GoogleTest's std::mutex needs). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MOJIKA_MINGW_PREFIX x86_64-w64-mingw32)
set(MOJIKA_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
