# Where a program or plugin finds the project's own shared libraries, in the
# build tree and once installed, both relative to itself ($ORIGIN).
#
# The target is linked with this runpath from the start, and install leaves
# it alone.  Otherwise CMake links the build tree's runpath with a trailing
# empty entry, padded with more empty entries ("::::") to the length of the
# installed one so it can write that over it on install; the loader reads an
# empty entry as the current folder, so a library planted there would load
# into the program.
#
#   phylab_set_runpath(TARGET BUILD_TO_LIBDIR INSTALL_TO_LIBDIR)
#     BUILD_TO_LIBDIR    the library folder relative to the target in the build tree
#     INSTALL_TO_LIBDIR  the same once installed
# When the two differ, both folders are searched in both places.
function(phylab_set_runpath target build_to_libdir install_to_libdir)
  set(runpath "$ORIGIN/${install_to_libdir}")
  if(NOT build_to_libdir STREQUAL install_to_libdir)
    list(APPEND runpath "$ORIGIN/${build_to_libdir}")
  endif()
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${runpath}")
endfunction()
