// Stand-in until the lobby's moderation list lands with the netplay pages: this game has no netplay, so
// nothing is loaded and the list stays empty.
#include "launcher/moderation.h"

void trenlo_moderation_load(const char*) {}
