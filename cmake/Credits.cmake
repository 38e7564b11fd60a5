# Who made the toy: the credit line, the mail address, the home page and the
# page's address that session links open (the site), read from
# view/credits.json, the one place they are written. The program gets them
# as view/Credits.h, the replay tool the site; the package and the tests
# read the same file. Sets SMIRREL_CREDIT_LINE, SMIRREL_MAIL_ADDRESS,
# SMIRREL_HOME_PAGE, SMIRREL_SITE and SMIRREL_APP_ID in the scope that
# includes it; with no include guard, so that every directory that
# needs them (view/, the package at the top) gets them.

set(SMIRREL_CREDITS_FILE ${CMAKE_CURRENT_LIST_DIR}/../view/credits.json)
cmake_path(NORMAL_PATH SMIRREL_CREDITS_FILE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SMIRREL_CREDITS_FILE})
file(READ ${SMIRREL_CREDITS_FILE} _credits)

foreach(_pair creditLine:SMIRREL_CREDIT_LINE mailAddress:SMIRREL_MAIL_ADDRESS
              homePage:SMIRREL_HOME_PAGE site:SMIRREL_SITE)
  string(REPLACE ":" ";" _pair ${_pair})
  list(GET _pair 0 _key)
  list(GET _pair 1 _variable)
  string(JSON _value ERROR_VARIABLE _error GET "${_credits}" ${_key})
  if(_error)
    message(FATAL_ERROR "${SMIRREL_CREDITS_FILE}: ${_error}")
  endif()
  # The values become C string literals: printable ASCII, no quote, no
  # backslash, not empty.
  if(NOT _value MATCHES "^[] !#-[^-~]+$")
    message(FATAL_ERROR "${SMIRREL_CREDITS_FILE}: \"${_key}\" must be printable ASCII "
      "without quotes or backslashes, and not empty")
  endif()
  set(${_variable} "${_value}")
endforeach()

# The application id, the home page's host name turned round
# (https://smirrel.example.org/ gives org.example.smirrel): the desktop
# entry's and the AppStream file's name, the window's class on X11, its app
# id on Wayland and the web manifest's id all use it.
if(NOT SMIRREL_HOME_PAGE MATCHES "^https?://([A-Za-z0-9.-]+)(/|$)")
  message(FATAL_ERROR "${SMIRREL_CREDITS_FILE}: \"homePage\" is not an http(s) address with a "
    "host name: ${SMIRREL_HOME_PAGE}")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" _host)
string(REPLACE "." ";" _labels "${_host}")
list(REVERSE _labels)
list(LENGTH _labels _label_count)
# At least two parts, each a letter then letters, digits or underscores
# (a hyphen becomes an underscore): the form desktops and AppStream take.
string(REPLACE "-" "_" _labels "${_labels}")
if(_label_count LESS 2 OR NOT "${_labels}" MATCHES "^[a-z][a-z0-9_]*(;[a-z][a-z0-9_]*)+$")
  message(FATAL_ERROR "${SMIRREL_CREDITS_FILE}: the host of \"homePage\" (${_host}) makes no "
    "application id: it needs two or more names, each starting with a letter")
endif()
list(JOIN _labels "." SMIRREL_APP_ID)
if(NOT SMIRREL_SITE MATCHES "^https?://[^/#? ]+(/[^#? ]*)?$")
  message(FATAL_ERROR "${SMIRREL_CREDITS_FILE}: \"site\" must be an http:// or https:// "
    "address without a fragment or a query")
endif()
