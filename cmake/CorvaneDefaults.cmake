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

# Links Boost.Stacktrace with the backend that resolves files and lines: libbacktrace on
# Linux, DbgHelp on Windows.
function(corvane_link_stacktrace target)
  if(WIN32)
    find_package(Boost 1.74 CONFIG REQUIRED COMPONENTS stacktrace_windbg)
    target_link_libraries(${target} PRIVATE Boost::stacktrace_windbg)
  else()
    find_package(Boost 1.74 CONFIG REQUIRED COMPONENTS stacktrace_backtrace)
    target_link_libraries(${target} PRIVATE Boost::stacktrace_backtrace ${CMAKE_DL_LIBS})
    target_compile_definitions(${target} PRIVATE BOOST_STACKTRACE_USE_BACKTRACE)
  endif()
  target_compile_definitions(${target} PRIVATE BOOST_STACKTRACE_LINK)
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
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  add_dependencies(${target} corvane_assets)
endfunction()
