# The Debian packages: `cpack -G DEB` in a build folder (scripts/package.sh
# makes one with Debian's build flags) writes two, one a component of the
# install rules, under /usr:
#   smirrel_VERSION_ARCH.deb         the program, its desktop entry, icons,
#                                    AppStream metainfo and manual page
#   smirrel-replay_VERSION_ARCH.deb  the replay tool, its manual page and
#                                    the demo scripts in /usr/share/smirrel
#
# The documents Debian asks for of each package are installed by
# `cmake --install` too: the copyright file, the changelog and the manual
# pages, the last two compressed with gzip -9n (no name or time stamp in the
# header, so a rebuild gives the same bytes).

find_program(SMIRREL_GZIP gzip REQUIRED)

set(_dist ${PROJECT_SOURCE_DIR}/dist)
# The manual pages name the version they describe.
foreach(_page smirrel.6 smirrel-replay.6)
  configure_file(${_dist}/${_page} ${PROJECT_BINARY_DIR}/dist/${_page} @ONLY)
endforeach()
configure_file(${_dist}/changelog ${PROJECT_BINARY_DIR}/dist/changelog COPYONLY)
set(_compressed)
foreach(_doc changelog smirrel.6 smirrel-replay.6)
  set(_in ${PROJECT_BINARY_DIR}/dist/${_doc})
  add_custom_command(OUTPUT ${_in}.gz
    COMMAND ${SMIRREL_GZIP} -9n < ${_in} > ${_in}.gz
    DEPENDS ${_in}
    COMMENT "Compressing ${_doc}"
    VERBATIM)
  list(APPEND _compressed ${_in}.gz)
endforeach()
add_custom_target(smirrel_docs ALL DEPENDS ${_compressed})

foreach(_package smirrel smirrel-replay)
  install(FILES ${_dist}/copyright ${PROJECT_BINARY_DIR}/dist/changelog.gz
    DESTINATION share/doc/${_package} COMPONENT ${_package})
endforeach()
if(SMIRREL_DESKTOP)
  install(FILES ${PROJECT_BINARY_DIR}/dist/smirrel.6.gz DESTINATION share/man/man6
    COMPONENT smirrel)
endif()
install(FILES ${PROJECT_BINARY_DIR}/dist/smirrel-replay.6.gz DESTINATION share/man/man6
  COMPONENT smirrel-replay)

include(${CMAKE_CURRENT_LIST_DIR}/Credits.cmake)
set(CPACK_PACKAGE_NAME smirrel)
set(CPACK_PACKAGE_VENDOR "The Smirrel developers")
set(CPACK_PACKAGE_CONTACT "Smirrel developers <${SMIRREL_MAIL_ADDRESS}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${SMIRREL_HOME_PAGE}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL smirrel smirrel-replay)
set(CPACK_DEBIAN_SMIRREL_PACKAGE_NAME smirrel)
set(CPACK_DEBIAN_SMIRREL-REPLAY_PACKAGE_NAME smirrel-replay)
set(CPACK_DEBIAN_SMIRREL_DESCRIPTION [=[particle toy with glowing, blurred trails
Hold a mouse button over the small window and coloured particles stream
from the pointer, fall under a light gravity and leave glowing trails that
blur and fade. Every press switches to the next of three colour schemes,
and now and then a press fires a ring of orbiting particles. Closing the
window tells the average frame rate.]=])
set(CPACK_DEBIAN_SMIRREL-REPLAY_DESCRIPTION [=[replays Smirrel sessions into pictures and clips
smirrel-replay runs the particle toy Smirrel over a headless display
from a pointer script (a recorded session, say, or one of the demo
scripts in /usr/share/smirrel) and writes the frames it renders as PNG
images, raw buffers or a video clip (MP4, WebM or an animated GIF).]=])

# Where the binaries go, and their stripping: cmake/PackageStaging.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)
set(CPACK_SMIRREL_STRIP ${CMAKE_STRIP})
set(CPACK_SMIRREL_DIST ${_dist})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A native package: the project is its own Debian packaging, so the
# version has no Debian revision and the changelog is changelog.gz.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SMIRREL_PACKAGE_SECTION games)
set(CPACK_DEBIAN_SMIRREL-REPLAY_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages, found from what each package's binaries link:
# SDL2 and libpng for the program; for the tool, those of the FFmpeg
# libraries it opens for a clip (tools/replay), which no binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SMIRREL-REPLAY_PACKAGE_DEPENDS "${SMIRREL_REPLAY_DEBIAN_DEPENDS}")
# On Wayland the closing alert is a zenity box, and "Other stuff" opens the
# home page with xdg-open: without them the program runs and says in its
# terminal that it could not show the one or start the other.
set(CPACK_DEBIAN_SMIRREL_PACKAGE_RECOMMENDS "xdg-utils, zenity")
set(CPACK_DEBIAN_SMIRREL_PACKAGE_SUGGESTS smirrel-replay)

include(CPack)
