# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh
# makes one with Debian's build flags) writes smirrel_VERSION_ARCH.deb with
# everything `cmake --install` installs, under /usr.
#
# The documents Debian asks for are installed by `cmake --install` too:
# the copyright file, the changelog and the manual pages, the last two
# compressed with gzip -9n (no name or time stamp in the header, so a
# rebuild gives the same bytes).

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

install(FILES ${_dist}/copyright ${PROJECT_BINARY_DIR}/dist/changelog.gz
  DESTINATION share/doc/smirrel)
if(SMIRREL_DESKTOP)
  install(FILES ${PROJECT_BINARY_DIR}/dist/smirrel.6.gz DESTINATION share/man/man6)
endif()
install(FILES ${PROJECT_BINARY_DIR}/dist/smirrel-replay.6.gz DESTINATION share/man/man6)

include(${CMAKE_CURRENT_LIST_DIR}/Credits.cmake)
set(CPACK_PACKAGE_NAME smirrel)
set(CPACK_PACKAGE_VENDOR "The Smirrel developers")
set(CPACK_PACKAGE_CONTACT "Smirrel developers <${SMIRREL_MAIL_ADDRESS}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${SMIRREL_HOME_PAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "particle toy with glowing, blurred trails")
set(CPACK_PACKAGE_DESCRIPTION [=[
Hold a mouse button over the small window and coloured particles stream
from the pointer, fall under a light gravity and leave glowing trails that
blur and fade. Every press switches to the next of three colour schemes,
and now and then a press fires a ring of orbiting particles. Closing the
window tells the average frame rate.

The package also holds smirrel-replay, which runs the same program over a
headless display from a pointer script (a recorded session, say) and
writes the frames it renders as PNG images, raw buffers or a video clip
(MP4, WebM or an animated GIF).]=])

# Where the binaries go, and their stripping: cmake/PackageStaging.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)
set(CPACK_SMIRREL_STRIP ${CMAKE_STRIP})
set(CPACK_SMIRREL_DIST ${_dist})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A native package: the project is its own Debian packaging, so the
# version has no Debian revision and the changelog is changelog.gz.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages, found from what the binaries link, and those of
# the FFmpeg libraries smirrel-replay opens for a clip (tools/replay).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SMIRREL_REPLAY_DEBIAN_DEPENDS}")
# On Wayland the closing alert is a zenity box, and "Other stuff" opens the
# home page with xdg-open: without them the program runs and says in its
# terminal that it could not show the one or start the other.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, zenity")

include(CPack)
