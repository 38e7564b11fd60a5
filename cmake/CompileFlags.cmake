# The language level and compile flags that every build of Smirrel shares:
# the native presets (CMakeLists.txt) and the web build (web/CMakeLists.txt).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

option(SMIRREL_WERROR "Treat warnings as errors" OFF)

# Every frame must be the same bytes whatever the compiler: no fused
# multiply-add where the arithmetic is spelled out in separate steps.
# Four-character message codes are the toolkit's way.
add_compile_options(-Wall -Wextra -Wno-multichar -ffp-contract=off)
if(SMIRREL_WERROR)
  add_compile_options(-Werror)
endif()
