// Smirrel: hold a mouse button over the window and watch it stream.
#include "MyApp.h"
#include "ProgramDirectory.h"

int main(int argc, char** argv) {
  (void)argc;  // only the program's own path is read
  ChangeToProgramDirectory(argv[0]);
  (new MyApp)->Run();
  return 0;
}
