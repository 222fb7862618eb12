# SPDX-License-Identifier: BSD-2-Clause
# Installs the project into a temporary prefix as a packager would, then
# builds tests/install/consumer.c against the installed files with pkg-config
# and with the CMake package, each linked shared and static, and checks that
# every build decodes STREAM to the same PCM as the installed `aacdec --raw`.
#
# The project is configured afresh without sanitizers and without tests, so
# that what is installed is what a distribution ships, whatever the flags of
# the build running this test.
#
# Arguments: SRC (source tree), WORK (scratch folder), STREAM, CC, CXX.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

# Configured for another prefix and installed with --prefix, as a packager
# relocating the install does: what is installed must not point at the
# configured one.
run(${CMAKE_COMMAND} -S ${SRC} -B ${WORK}/build -DCMAKE_BUILD_TYPE=Release -DAACD_BUILD_TESTS=OFF
    -DAACD_SANITIZE=OFF -DCMAKE_INSTALL_PREFIX=${WORK}/configured-prefix -DCMAKE_C_COMPILER=${CC}
    -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK}/build -j4)
run(${CMAKE_COMMAND} --install ${WORK}/build --prefix ${prefix})

# What a distribution package holds (the library folder is GNUInstallDirs'
# choice for the prefix: lib, lib64 or a multiarch folder).
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
file(GLOB_RECURSE static_lib ${prefix}/libaacd.a)
if(NOT static_lib)
  message(FATAL_ERROR "libaacd.a not installed: ${installed}")
endif()
get_filename_component(libdir ${static_lib} DIRECTORY)
file(RELATIVE_PATH rel_libdir ${prefix} ${libdir})
foreach(f include/aacd/aacd.h bin/aacdec ${rel_libdir}/pkgconfig/aacd.pc ${rel_libdir}/cmake/aacd/aacdConfig.cmake
          ${rel_libdir}/cmake/aacd/aacdConfigVersion.cmake ${rel_libdir}/cmake/aacd/aacdTargets.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}\ninstalled: ${installed}")
  endif()
endforeach()

# The shared library: full version in the file name, major version in the SONAME.
file(GLOB shared RELATIVE ${libdir} ${libdir}/libaacd.so.*.*.*)
if(NOT shared MATCHES "^libaacd\\.so\\.([0-9]+)\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no libaacd.so.MAJOR.MINOR.PATCH in ${libdir}: ${installed}")
endif()
set(major ${CMAKE_MATCH_1})
run(objdump -p ${libdir}/${shared})
if(NOT run_out MATCHES "SONAME +libaacd\\.so\\.${major}\n")
  message(FATAL_ERROR "SONAME of ${shared} is not libaacd.so.${major}:\n${run_out}")
endif()

# The reference: the installed tool.
run(${prefix}/bin/aacdec -q --raw ${STREAM} ${WORK}/aacdec.raw)

set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
set(ENV{LD_LIBRARY_PATH} ${libdir})
# The prefix pkg-config reports is the one installed to, and follows the
# tree when it is moved.
run(pkg-config --variable=prefix aacd)
string(STRIP "${run_out}" pc_prefix)
get_filename_component(pc_prefix "${pc_prefix}" REALPATH)
get_filename_component(real_prefix "${prefix}" REALPATH)
if(NOT pc_prefix STREQUAL real_prefix)
  message(FATAL_ERROR "aacd.pc gives the prefix ${pc_prefix}, not ${real_prefix} where it was installed")
endif()
file(COPY ${prefix}/ DESTINATION ${WORK}/moved)
file(RELATIVE_PATH rel_pc ${prefix} ${libdir}/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${WORK}/moved/${rel_pc} pkg-config --cflags aacd
                OUTPUT_VARIABLE moved_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT moved_cflags MATCHES "^-I${WORK}/moved/")
  message(FATAL_ERROR "aacd.pc of a moved install gives '${moved_cflags}', not a folder under ${WORK}/moved")
endif()
file(REMOVE_RECURSE ${WORK}/moved)
run(pkg-config --cflags aacd)
string(STRIP "${run_out}" cflags)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
run(pkg-config --libs aacd)
string(STRIP "${run_out}" libs)
separate_arguments(libs UNIX_COMMAND "${libs}")
run(pkg-config --modversion aacd)
string(STRIP "${run_out}" modversion)
if(NOT modversion MATCHES "^${major}\\.")
  message(FATAL_ERROR "pkg-config version ${modversion} does not match the library's major version ${major}")
endif()

set(consumer ${SRC}/tests/install/consumer.c)
run(${CC} -std=c99 -Wall -Werror ${cflags} ${consumer} ${libs} -o ${WORK}/pc_shared)
run(${CC} -std=c99 -Wall -Werror ${cflags} ${consumer} -Wl,-Bstatic ${libs} -Wl,-Bdynamic -o ${WORK}/pc_static)

run(${CMAKE_COMMAND} -S ${SRC}/tests/install -B ${WORK}/consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${CC} -DAACD_REQUIRED_VERSION=${major})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
# The version file refuses another major version.
math(EXPR next_major "${major} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC}/tests/install -B ${WORK}/consumer-next
                -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC} -DAACD_REQUIRED_VERSION=${next_major}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(aacd ${next_major}) accepted version ${modversion}")
endif()

foreach(prog pc_shared pc_static consumer/consumer_shared consumer/consumer_static)
  run(objdump -p ${WORK}/${prog})
  if(prog MATCHES "shared$" AND NOT run_out MATCHES "NEEDED +libaacd\\.so\\.${major}\n")
    message(FATAL_ERROR "${prog} does not load libaacd.so.${major}")
  endif()
  if(prog MATCHES "static$" AND run_out MATCHES "libaacd")
    message(FATAL_ERROR "${prog} is not linked statically")
  endif()
  string(REPLACE "/" "_" name ${prog})
  run(${WORK}/${prog} ${STREAM} ${WORK}/${name}.raw)
  file(SIZE ${WORK}/${name}.raw bytes)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name}.raw ${WORK}/aacdec.raw RESULT_VARIABLE differ)
  if(bytes EQUAL 0 OR differ)
    message(FATAL_ERROR "${prog}: its ${bytes} bytes of PCM differ from aacdec --raw")
  endif()
  message(STATUS "${prog}: ${bytes} bytes, same as aacdec --raw")
endforeach()
