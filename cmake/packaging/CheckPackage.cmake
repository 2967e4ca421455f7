# Installs a finished build into a folder, builds its Debian package with cpack, and checks
# both: the program, the desktop entry with its link scheme, and icons of the right sizes.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPROGRAM=... -DAPP_ID=... -DVERSION=... -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
foreach(v BUILD_DIR WORK_DIR PROGRAM APP_ID VERSION)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

set(errors "")
macro(fail text)
  string(APPEND errors "  ${text}\n")
endmacro()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "${cmd} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(files
  bin/${PROGRAM}
  share/applications/${APP_ID}.desktop
  share/icons/hicolor/32x32/apps/${APP_ID}.png
  share/icons/hicolor/128x128/apps/${APP_ID}.png
  share/icons/hicolor/256x256/apps/${APP_ID}.png)

# Checks the files of one tree (an install prefix or the unpacked package's /usr).
macro(check_tree root what)
  foreach(f ${files})
    if(NOT EXISTS ${root}/${f})
      fail("${what}: ${f} is missing")
    endif()
  endforeach()
  set(entry ${root}/share/applications/${APP_ID}.desktop)
  if(EXISTS ${entry})
    file(STRINGS ${entry} lines)
    foreach(want "[Desktop Entry]" "Type=Application" "Exec=${PROGRAM} %u" "Icon=${APP_ID}"
                 "MimeType=x-scheme-handler/tovrinvyre;")
      if(NOT want IN_LIST lines)
        fail("${what}: the desktop entry has no line '${want}'")
      endif()
    endforeach()
  endif()
  foreach(size 32 128 256)
    set(png ${root}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
    if(EXISTS ${png})
      # The PNG signature, then IHDR: width and height as 32-bit big-endian numbers.
      file(READ ${png} head LIMIT 24 HEX)
      string(SUBSTRING "${head}" 0 16 signature)
      string(SUBSTRING "${head}" 32 8 width)
      string(SUBSTRING "${head}" 40 8 height)
      math(EXPR width "0x${width}")
      math(EXPR height "0x${height}")
      if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
        fail("${what}: ${png} is not a ${size} x ${size} PNG (${width} x ${height})")
      endif()
    endif()
  endforeach()
endmacro()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# cmake --install
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
check_tree(${WORK_DIR}/prefix "cmake --install")

# cpack
run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/deb)
file(GLOB debs ${WORK_DIR}/deb/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK_DIR}/deb, found: ${debs}")
endif()
get_filename_component(deb_name ${debs} NAME)
if(NOT deb_name MATCHES "^${PROGRAM}_${VERSION}_[a-z0-9]+\\.deb$")
  fail("unexpected package file name ${deb_name}")
endif()

run(dpkg-deb -c ${debs})
set(listing "${run_output}")
foreach(f ${files})
  string(FIND "${listing}" " ./usr/${f}\n" at)
  if(at EQUAL -1)
    fail("dpkg-deb -c: ./usr/${f} is not in the package")
  endif()
endforeach()
string(REGEX MATCHALL " \\./[^\n]*" paths "${listing}")
foreach(p ${paths})
  if(NOT p MATCHES "^ \\./(usr/.*)?$")
    fail("dpkg-deb -c: ${p} lies outside /usr")
  endif()
endforeach()

run(dpkg-deb -f ${debs} Package Version Depends)
set(fields "${run_output}")
foreach(want "Package: ${PROGRAM}" "Version: ${VERSION}" "glib-networking" "libwebkit2gtk-4.1-0"
             "fonts-noto-color-emoji" "fonts-noto-cjk")
  string(FIND "${fields}" "${want}" at)
  if(at EQUAL -1)
    fail("control fields lack '${want}':\n${fields}")
  endif()
endforeach()

run(dpkg-deb -x ${debs} ${WORK_DIR}/unpacked)
check_tree(${WORK_DIR}/unpacked/usr "the .deb")

if(errors)
  message(FATAL_ERROR "packaging check failed:\n${errors}")
endif()
message(STATUS "${deb_name}: program, desktop entry and icons in place")
