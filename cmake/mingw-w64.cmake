# Cross-building for 64-bit Windows on Debian with MinGW-w64 (posix threads, as std::thread and
# std::mutex need), against the libraries scripts/dependencias_windows.sh builds:
#
#   cmake --preset windows            (CMakePresets.json passes the prefix)
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake \
#         -DLIROVADEK_PREFIXO_WINDOWS="$(bash scripts/dependencias_windows.sh --prefixo)"
#
# The prefix may also come from the environment variable of the same name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(lirovadek_alvo x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${lirovadek_alvo}-gcc-posix)
set(CMAKE_CXX_COMPILER ${lirovadek_alvo}-g++-posix)
set(CMAKE_RC_COMPILER ${lirovadek_alvo}-windres)
set(CMAKE_AR ${lirovadek_alvo}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${lirovadek_alvo}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${lirovadek_alvo}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${lirovadek_alvo}-objdump CACHE FILEPATH "")

if(NOT LIROVADEK_PREFIXO_WINDOWS AND DEFINED ENV{LIROVADEK_PREFIXO_WINDOWS})
  set(LIROVADEK_PREFIXO_WINDOWS "$ENV{LIROVADEK_PREFIXO_WINDOWS}")
endif()
if(NOT LIROVADEK_PREFIXO_WINDOWS)
  # Where the dependency script keeps (or would keep) them for its current options.
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/dependencias_windows.sh" --prefixo
    OUTPUT_VARIABLE LIROVADEK_PREFIXO_WINDOWS OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  if(NOT EXISTS "${LIROVADEK_PREFIXO_WINDOWS}/lib/cmake/Qt6/Qt6Config.cmake")
    message(FATAL_ERROR "The Windows libraries are not built yet (${LIROVADEK_PREFIXO_WINDOWS}): "
                        "run bash scripts/dependencias_windows.sh, or bash scripts/dev.sh windows")
  endif()
endif()
set(LIROVADEK_PREFIXO_WINDOWS "${LIROVADEK_PREFIXO_WINDOWS}" CACHE PATH
    "The Windows libraries: Qt, curl and zlib built for MinGW-w64")
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LIROVADEK_PREFIXO_WINDOWS)

# Libraries, headers and CMake packages come from the prefix (and the compiler's own folder),
# never from the build machine; programs (Qt's host tools among them) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${LIROVADEK_PREFIXO_WINDOWS} /usr/${lirovadek_alvo})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's host tools (moc, rcc, uic) are Debian's own, from qt6-base-dev.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
