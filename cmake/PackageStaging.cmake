# Run by CPack on the staged files of the Debian package, before it packs
# them (not by `cmake --install`).
#
# The program goes to /usr/games, where Debian keeps games, with a link in
# /usr/bin so that `smirrel` starts it from any PATH, root's and a desktop
# session's without /usr/games included. The replay tool is a tool and
# stays in /usr/bin.
#
# The binaries are stripped of their symbols and of the .comment and .note
# sections, which only say how they were built.

set(_usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${_usr}/bin/smirrel-replay")
  message(FATAL_ERROR "PackageStaging: no bin/smirrel-replay under ${_usr}")
endif()

set(_binaries "${_usr}/bin/smirrel-replay")
if(EXISTS "${_usr}/bin/smirrel")
  file(MAKE_DIRECTORY "${_usr}/games")
  file(RENAME "${_usr}/bin/smirrel" "${_usr}/games/smirrel")
  file(CREATE_LINK ../games/smirrel "${_usr}/bin/smirrel" SYMBOLIC)
  list(APPEND _binaries "${_usr}/games/smirrel")
endif()

foreach(_binary IN LISTS _binaries)
  execute_process(
    COMMAND "${CPACK_SMIRREL_STRIP}" --remove-section=.comment --remove-section=.note "${_binary}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# That /usr/bin is meant.
file(MAKE_DIRECTORY "${_usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_SMIRREL_DIST}/lintian-overrides"
  "${_usr}/share/lintian/overrides/smirrel")
