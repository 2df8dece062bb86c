# Installation: both programs, the manual page, and the two invocation names of the 16-bit
# program as relative symbolic links beside it; then the codec library for other programs.
include(GNUInstallDirs)

install(TARGETS compress compress12 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/compress.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The links are made at install time so that they honour DESTDIR and the prefix given to
# `cmake --install`. They are recorded in install_manifest.txt, like every installed file
# without DESTDIR, so that an uninstall finds them.
foreach(invocation_name UNLZWIFY.EXE LZTY.EXE)
  install(CODE "
    set(bin_dir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${bin_dir}\")
      set(bin_dir \"\${CMAKE_INSTALL_PREFIX}/\${bin_dir}\")
    endif()
    set(link \"\$ENV{DESTDIR}\${bin_dir}/${invocation_name}\")
    message(STATUS \"Installing: \${link} -> $<TARGET_FILE_NAME:compress>\")
    file(CREATE_LINK \"$<TARGET_FILE_NAME:compress>\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bin_dir}/${invocation_name}\")
  ")
endforeach()

# The codec library for other programs: its headers, the library (static, or shared with its
# links liblzwcompress.so and liblzwcompress.so.MAJOR, as the build made it), a CMake package
# (find_package(lzwcompress CONFIG) gives lzwcompress::lzwcompress) and a pkg-config file.
include(CMakePackageConfigHelpers)
set(LZWCOMPRESS_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lzwcompress)

# A program that links the static library with the C compiler needs the libraries that the
# C++ compiler links on its own and the C compiler does not (the C++ run-time): the imported
# target names them for such links, and pkg-config in Libs, so that a C program links with
# `cc ... $(pkg-config --cflags --libs lzwcompress)`. The shared library names them itself; for
# it they are only the libraries of a static link (Libs.private).
set(cxx_runtime)
foreach(library IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT library IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT library IN_LIST cxx_runtime)
    list(APPEND cxx_runtime ${library})
  endif()
endforeach()
get_target_property(lzwcompress_kind lzwcompress TYPE)
if(lzwcompress_kind STREQUAL "STATIC_LIBRARY")
  target_link_libraries(lzwcompress INTERFACE
    "$<INSTALL_INTERFACE:$<$<LINK_LANGUAGE:C>:${cxx_runtime}>>")
endif()

install(FILES ${LZWCOMPRESS_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS lzwcompress EXPORT lzwcompress ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Without dependencies of its own, the package is its exported target alone.
install(EXPORT lzwcompress NAMESPACE lzwcompress:: FILE lzwcompressConfig.cmake
  DESTINATION ${LZWCOMPRESS_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lzwcompressConfigVersion.cmake
  VERSION ${LZWCOMPRESS_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lzwcompressConfigVersion.cmake
  DESTINATION ${LZWCOMPRESS_PACKAGE_DIR})

list(TRANSFORM cxx_runtime PREPEND -l REGEX "^[^-/]")
list(APPEND cxx_runtime ${CMAKE_THREAD_LIBS_INIT})
list(JOIN cxx_runtime " " pc_runtime_libs)
set(pc_libs)
set(pc_libs_private)
if(lzwcompress_kind STREQUAL "STATIC_LIBRARY")
  set(pc_libs ${pc_runtime_libs})
else()
  set(pc_libs_private ${pc_runtime_libs})
endif()
foreach(dir INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The prefix is the one given to `cmake --install`, so the file is made at install time.
install(CODE "
  set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(PC_INCLUDEDIR [[${pc_INCLUDEDIR}]])
  set(PC_LIBDIR [[${pc_LIBDIR}]])
  set(PC_VERSION [[${LZWCOMPRESS_VERSION}]])
  set(PC_LIBS [[${pc_libs}]])
  set(PC_LIBS_PRIVATE [[${pc_libs_private}]])
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/lzwcompress.pc.in]]
                 [[${PROJECT_BINARY_DIR}/lzwcompress.pc]] @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/lzwcompress.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
