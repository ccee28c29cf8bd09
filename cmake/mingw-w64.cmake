# Cross build for 64-bit Windows with Debian's MinGW-w64 GCC, posix thread model (the win32
# model has no std::thread or std::mutex, which the logger needs). The dependencies come from
# the private prefix scripts/test-windows builds (build-windows/deps), the release's
# header-only packages through build-windows/host; CORVANE_MINGW_PREFIX and
# CORVANE_MINGW_HOST name others. The test programs run under Wine through
# scripts/lib/wine-run, where Wine is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_TRIPLE}-windres)

# VARIABLE: as the cache or the environment names it, else build-windows/FOLDER of the clone.
macro(corvane_mingw_folder variable folder)
  if(NOT ${variable})
    if(DEFINED ENV{${variable}})
      set(${variable} $ENV{${variable}})
    else()
      get_filename_component(${variable} ${CMAKE_CURRENT_LIST_DIR}/../build-windows/${folder}
                             ABSOLUTE)
    endif()
  endif()
endmacro()
corvane_mingw_folder(CORVANE_MINGW_PREFIX deps)
corvane_mingw_folder(CORVANE_MINGW_HOST host)
# try_compile projects read this file again and see only what is listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_MINGW_PREFIX CORVANE_MINGW_HOST)

# Headers and libraries from the MinGW sysroot and the prefix only, never the host's /usr;
# programs (glslc, the shader compiler) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_MINGW_TRIPLE} ${CORVANE_MINGW_PREFIX} ${CORVANE_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime (libstdc++, libgcc, winpthread) is linked into each program, so a program
# needs no DLL beside it but those of its dependencies (SDL2.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# The tests find SDL2.dll in the prefix; the installed program carries its own. Without Wine
# the test programs are built but cannot be listed or run (tests/CMakeLists.txt says so).
get_filename_component(CORVANE_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-run ABSOLUTE)
execute_process(COMMAND ${CORVANE_WINE_RUN} --available RESULT_VARIABLE CORVANE_WINE_STATUS)
if(CORVANE_WINE_STATUS EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_WINE_RUN} --dlls ${CORVANE_MINGW_PREFIX}/bin
                                    --again-if-silent)
endif()
