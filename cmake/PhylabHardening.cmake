# Debian's hardening flags for every target of a normal build, so the build
# tree that the tests ran on is the one scripts/package.sh packs: fortified
# string and memory calls, stack protector, format checks, position-independent
# programs, read-only relocations bound at start (relro, bindnow).
#
# The flags come from dpkg-buildflags (hardening=+all) where it is installed,
# less its optimisation, debug and path options: the build type chooses those.
# A sanitizer or fuzz build (PHYLAB_SANITIZE) goes without them.
option(PHYLAB_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

find_program(PHYLAB_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(PHYLAB_DPKG_BUILDFLAGS)

if(PHYLAB_HARDENING AND NOT PHYLAB_SANITIZE AND PHYLAB_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${PHYLAB_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; configure with -DPHYLAB_HARDENING=OFF to build without")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set(hardening_${kind} ${flags})
  endforeach()

  # _FORTIFY_SOURCE needs an optimised build; a Debug build goes without it.
  foreach(flag IN LISTS hardening_CPPFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  foreach(flag IN LISTS hardening_CXXFLAGS)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
  endforeach()
  foreach(flag IN LISTS hardening_CFLAGS)
    add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
  endforeach()
  add_link_options(${hardening_LDFLAGS})
  string(JOIN " " shown ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS})
  message(STATUS "Hardening flags (dpkg-buildflags): ${shown}")
endif()
