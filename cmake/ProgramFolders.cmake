# The folders of the program and of what it stands on, each after those it
# builds on: the native build (CMakeLists.txt) and the web build
# (web/CMakeLists.txt) both add these, and then what each makes of them.
set(SMIRREL_PROGRAM_FOLDERS session util platform view app)
