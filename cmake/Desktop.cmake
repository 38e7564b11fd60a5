# What a desktop needs to list and show the program: the desktop entry, the
# AppStream metainfo, the session files' type and the icons, each named by
# the application id
# (cmake/Credits.cmake). All of it goes to the `smirrel` package.

include(${CMAKE_CURRENT_LIST_DIR}/Credits.cmake)
set(_dist ${PROJECT_SOURCE_DIR}/dist)
set(_out ${PROJECT_BINARY_DIR}/dist)

# AppStream's releases, newest first, from dist/changelog: each entry's
# version from its first line and its date from its sign-off line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_dist}/changelog)
file(STRINGS ${_dist}/changelog _lines)
set(SMIRREL_RELEASES "")
set(_version "")
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^smirrel \\(([^)]+)\\) ")
    set(_version ${CMAKE_MATCH_1})
  elseif(_line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    if(_version STREQUAL "")
      message(FATAL_ERROR "${_dist}/changelog: a sign-off line with no entry above it")
    endif()
    list(FIND _months ${CMAKE_MATCH_2} _month)
    if(_month LESS 0)
      message(FATAL_ERROR "${_dist}/changelog: no month ${CMAKE_MATCH_2} in: ${_line}")
    endif()
    math(EXPR _month "${_month} + 1" OUTPUT_FORMAT DECIMAL)
    string(LENGTH "${_month}" _length)
    if(_length EQUAL 1)
      set(_month 0${_month})
    endif()
    set(_day ${CMAKE_MATCH_1})
    string(LENGTH "${_day}" _length)
    if(_length EQUAL 1)
      set(_day 0${_day})
    endif()
    string(APPEND SMIRREL_RELEASES
      "    <release version=\"${_version}\" date=\"${CMAKE_MATCH_3}-${_month}-${_day}\"/>\n")
    set(_version "")
  endif()
endforeach()
if(SMIRREL_RELEASES STREQUAL "")
  message(FATAL_ERROR "${_dist}/changelog: no entry with a sign-off line")
endif()

configure_file(${_dist}/smirrel.desktop.in ${_out}/${SMIRREL_APP_ID}.desktop @ONLY)
configure_file(${_dist}/smirrel.metainfo.xml.in ${_out}/${SMIRREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_out}/${SMIRREL_APP_ID}.desktop DESTINATION share/applications
  COMPONENT smirrel)
install(FILES ${_out}/${SMIRREL_APP_ID}.metainfo.xml DESTINATION share/metainfo
  COMPONENT smirrel)
# The session files' type, for shared-mime-info, whose own package's
# trigger (on this folder) updates the database when this one comes or goes.
install(FILES ${_dist}/smirrel-session.xml DESTINATION share/mime/packages
  RENAME ${SMIRREL_APP_ID}.xml COMPONENT smirrel)

foreach(_size 16 22 24 32 48 64 128 256 512)
  install(FILES ${_dist}/icons/${_size}.png
    DESTINATION share/icons/hicolor/${_size}x${_size}/apps
    RENAME ${SMIRREL_APP_ID}.png COMPONENT smirrel)
endforeach()
install(FILES ${_dist}/icons/smirrel.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME ${SMIRREL_APP_ID}.svg COMPONENT smirrel)
