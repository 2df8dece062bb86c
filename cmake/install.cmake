# Installation: both programs, the manual page, and the two invocation names of the 16-bit
# program as relative symbolic links beside it.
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
