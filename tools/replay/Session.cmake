# The script reader and the session links: what the replay tool and the
# web build share, with nothing but the C++ library beneath them. Included
# by tools/replay/CMakeLists.txt and web/CMakeLists.txt.
add_library(smirrel_session STATIC ${CMAKE_CURRENT_LIST_DIR}/Script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionLink.cpp)
target_include_directories(smirrel_session PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# A script fed to a window as its frames come, with its frame checks: the
# replay tool's driver and the page's playback.
add_library(smirrel_script_feed STATIC ${CMAKE_CURRENT_LIST_DIR}/ScriptFeed.cpp)
target_link_libraries(smirrel_script_feed PUBLIC smirrel_session smirrel_display_api smirrel_kit)
