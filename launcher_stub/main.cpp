// The launcher stub: sets the presentation variables, finds the game executable and runs it.
#include <cstdio>

int main()
{
    std::fprintf(stderr, "kivrel: the launcher stub cannot start the game yet\n");
    return 1;
}
