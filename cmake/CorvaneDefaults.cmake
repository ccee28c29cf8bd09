# Shared compile settings for every corvane target.
include_guard(GLOBAL)

# Applies the project's warning set and language level to one target.
function(corvane_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

# A static library of one package, rooted at the source tree so that includes read
# "library/mos/reader.hpp".
function(corvane_package target)
  add_library(${target} STATIC ${ARGN})
  add_library(corvane::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  corvane_defaults(${target})
endfunction()

# Links Boost.Stacktrace with the backend that reads the debug information the compiler
# writes: the PDB through DbgHelp for MSVC, DWARF through libbacktrace for GCC and clang.
# MinGW's GCC writes DWARF too, and Wine's DbgHelp engine is a stub that names no frame.
function(corvane_link_stacktrace target)
  if(MSVC)
    find_package(Boost 1.74 CONFIG REQUIRED COMPONENTS stacktrace_windbg)
    target_link_libraries(${target} PRIVATE Boost::stacktrace_windbg)
    target_compile_definitions(${target} PRIVATE BOOST_STACKTRACE_LINK)
  elseif(WIN32)
    # Boost's headers only: its backends are compiled into the one source that captures. The
    # headers are found by path, since the prefix has no package files for them (and CMake
    # 3.30 and later warn about the FindBoost module).
    find_path(CORVANE_BOOST_INCLUDE_DIR boost/stacktrace.hpp REQUIRED)
    find_path(CORVANE_BACKTRACE_INCLUDE_DIR backtrace.h REQUIRED)
    find_library(CORVANE_BACKTRACE_LIBRARY backtrace REQUIRED)
    target_include_directories(${target} SYSTEM PRIVATE ${CORVANE_BOOST_INCLUDE_DIR}
                                                        ${CORVANE_BACKTRACE_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${CORVANE_BACKTRACE_LIBRARY})
    target_compile_definitions(${target} PRIVATE BOOST_STACKTRACE_USE_BACKTRACE)
  else()
    # The static library, with libbacktrace from the compiler's own folder: the backend only
    # runs when stack text is written, so it should cost no shared object at every start.
    set(Boost_USE_STATIC_LIBS ON)
    find_package(Boost 1.74 CONFIG REQUIRED COMPONENTS stacktrace_backtrace)
    target_link_libraries(${target} PRIVATE Boost::stacktrace_backtrace backtrace ${CMAKE_DL_LIBS})
    target_compile_definitions(${target} PRIVATE BOOST_STACKTRACE_USE_BACKTRACE BOOST_STACKTRACE_LINK)
  endif()
endfunction()

# An executable that runs like the program itself: from the build directory, beside asset/.
# On Windows SDL2main supplies the platform entry point that calls main (renamed SDL_main by
# SDL.h).
function(corvane_runnable target)
  add_executable(${target} ${ARGN})
  corvane_defaults(${target})
  if(WIN32)
    find_package(SDL2 REQUIRED)
    target_link_libraries(${target} PRIVATE SDL2::SDL2main)
    # The DLLs it loads beside it too, so the build folder runs like the installed one.
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different
                               $<TARGET_RUNTIME_DLLS:${target}> $<TARGET_FILE_DIR:${target}>
                       COMMAND_EXPAND_LISTS)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  add_dependencies(${target} corvane_assets)
endfunction()
