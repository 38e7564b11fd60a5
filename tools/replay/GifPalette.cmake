# A GIF clip's palette, in standard C++ alone: the replay tool's GIFs and
# the page's are made on it. Included by tools/replay/CMakeLists.txt and
# web/CMakeLists.txt.
add_library(smirrel_gif_palette STATIC ${CMAKE_CURRENT_LIST_DIR}/GifPalette.cpp)
target_include_directories(smirrel_gif_palette PUBLIC ${CMAKE_CURRENT_LIST_DIR})
