# The script reader and the session links: what the replay tool and the
# web build share, with nothing but the C++ library beneath them. Included
# by tools/replay/CMakeLists.txt and web/CMakeLists.txt.
add_library(smirrel_session STATIC ${CMAKE_CURRENT_LIST_DIR}/Script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionLink.cpp)
target_include_directories(smirrel_session PUBLIC ${CMAKE_CURRENT_LIST_DIR})
