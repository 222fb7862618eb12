# SPDX-License-Identifier: BSD-2-Clause
# Installation as a distribution library: versioned shared library, static
# library, the header under include/aacd/, a pkg-config file and a CMake
# package (find_package(aacd CONFIG) gives aacd::aacd and aacd::aacd_static).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(aacd PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# Consumers include either <aacd/aacd.h> or, as with the pkg-config flags, <aacd.h>.
foreach(t aacd aacd_static)
  target_include_directories(${t} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/aacd>)
endforeach()

install(TARGETS aacd aacd_static EXPORT aacdTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES hdr/aacd.h hdr/aacd_sbr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/aacd)

set(AACD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/aacd)
install(EXPORT aacdTargets NAMESPACE aacd:: DESTINATION ${AACD_CMAKE_DIR})
configure_package_config_file(cmake/aacdConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/aacdConfig.cmake
  INSTALL_DESTINATION ${AACD_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/aacdConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/aacdConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/aacdConfigVersion.cmake
  DESTINATION ${AACD_CMAKE_DIR})

# aacd.pc finds the prefix from its own place (${pcfiledir}), so the install
# can be relocated; absolute library or include folders are kept as given.
set(AACD_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(AACD_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
set(AACD_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(AACD_PC_PREFIX "\${pcfiledir}/${up}")
  set(AACD_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(AACD_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
endif()
configure_file(cmake/aacd.pc.in ${CMAKE_CURRENT_BINARY_DIR}/aacd.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/aacd.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
