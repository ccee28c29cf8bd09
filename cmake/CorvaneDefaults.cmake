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
