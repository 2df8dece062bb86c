# The codec library's version, read from its C header, where it is written once: the CMake
# package and the pkg-config file carry the same numbers. It is the library's own, apart from
# the programs' version.
file(STRINGS ${LZWCOMPRESS_DIR}/include/lzwcompress.h version_lines
  REGEX "^#define LZWC_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+$")
foreach(part MAJOR MINOR PATCH)
  set(value)
  foreach(line IN LISTS version_lines)
    if(line MATCHES "^#define LZWC_VERSION_${part} +([0-9]+)$")
      set(value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(value STREQUAL "")
    message(FATAL_ERROR "lzwcompress.h defines no LZWC_VERSION_${part}")
  endif()
  set(LZWCOMPRESS_VERSION_${part} ${value})
endforeach()
set(LZWCOMPRESS_VERSION
  ${LZWCOMPRESS_VERSION_MAJOR}.${LZWCOMPRESS_VERSION_MINOR}.${LZWCOMPRESS_VERSION_PATCH})
# A new version in the header configures the build anew.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LZWCOMPRESS_DIR}/include/lzwcompress.h)
