# Run by CPack on the staged files of the Debian packages, before it packs
# them (not by `cmake --install`). Each package is staged in a folder of its
# own, named after its component.
#
# The program goes to /usr/games, where Debian keeps games, with a link in
# /usr/bin so that `smirrel` starts it from any PATH, root's and a desktop
# session's without /usr/games included. The replay tool is a tool and
# stays in /usr/bin.
#
# The binaries are stripped of their symbols and of the .comment and .note
# sections, which only say how they were built.

set(_staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(_program "${_staged}/smirrel${CPACK_PACKAGING_INSTALL_PREFIX}")
set(_replay "${_staged}/smirrel-replay${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${_replay}/bin/smirrel-replay")
  message(FATAL_ERROR "PackageStaging: no bin/smirrel-replay under ${_replay}")
endif()

set(_binaries "${_replay}/bin/smirrel-replay")
if(EXISTS "${_program}/bin/smirrel")
  file(MAKE_DIRECTORY "${_program}/games")
  file(RENAME "${_program}/bin/smirrel" "${_program}/games/smirrel")
  file(CREATE_LINK ../games/smirrel "${_program}/bin/smirrel" SYMBOLIC)
  list(APPEND _binaries "${_program}/games/smirrel")

  # That /usr/bin is meant.
  file(MAKE_DIRECTORY "${_program}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_SMIRREL_DIST}/lintian-overrides"
    "${_program}/share/lintian/overrides/smirrel")
endif()

file(MAKE_DIRECTORY "${_replay}/share/lintian/overrides")
file(COPY_FILE "${CPACK_SMIRREL_DIST}/lintian-overrides-replay"
  "${_replay}/share/lintian/overrides/smirrel-replay")

foreach(_binary IN LISTS _binaries)
  execute_process(
    COMMAND "${CPACK_SMIRREL_STRIP}" --remove-section=.comment --remove-section=.note "${_binary}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
