# Installs the build into a scratch prefix and checks that every program and
# man page arrives. Run by ctest with BUILD_DIR and PREFIX set.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
include(GNUInstallDirs)
foreach(f ${CMAKE_INSTALL_BINDIR}/dehamper ${CMAKE_INSTALL_BINDIR}/hmp ${CMAKE_INSTALL_BINDIR}/hmpwrite
          ${CMAKE_INSTALL_MANDIR}/man1/dehamper.1 ${CMAKE_INSTALL_MANDIR}/man1/hmp.1
          ${CMAKE_INSTALL_MANDIR}/man1/hmpwrite.1)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
