// Program entry of the game executable.
#include "startup/program_entry.h"

int main(int argc, char** argv) { return kivrel_main(argc, argv); }
