# The libraries corvane builds against, each taken within the range of versions it is known
# to work with, and named in the configure output with its version and where it came from.
include_guard(GLOBAL)

# find_package(<name> CONFIG REQUIRED), then a check that <min> <= its version < <below>. The
# range is checked here instead of in find_package because a version file of the
# SameMajorVersion kind (fast_float's) accepts no range that spans major versions.
function(corvane_find_package name min below)
  find_package(${name} CONFIG REQUIRED)
  set(version "${${name}_VERSION}")
  if(version VERSION_LESS min OR NOT version VERSION_LESS below)
    message(FATAL_ERROR "${name} ${version} (in ${${name}_DIR}) is outside the versions corvane "
                        "builds with, ${min} up to but not including ${below}: point "
                        "CMAKE_PREFIX_PATH or ${name}_DIR at another.")
  endif()
  get_property(reported GLOBAL PROPERTY corvane_reported_${name})
  if(NOT reported)
    set_property(GLOBAL PROPERTY corvane_reported_${name} TRUE)
    message(STATUS "corvane: ${name} ${version} from ${${name}_DIR}")
  endif()
endfunction()

# The ranges: from the oldest version tested (Debian 12's) up to the next major version after
# the newest (vcpkg's, at the baseline in vcpkg.json).
function(corvane_find_fmt)
  corvane_find_package(fmt 9 13)
endfunction()

# spdlog, and first the fmt it is built on (external fmt, as Debian and vcpkg build it).
function(corvane_find_spdlog)
  corvane_find_fmt()
  corvane_find_package(spdlog 1.10 2)
endfunction()

function(corvane_find_fast_float)
  corvane_find_package(FastFloat 3 9)
endfunction()
