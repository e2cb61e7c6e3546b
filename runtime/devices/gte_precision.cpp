#include "devices/gte_precision.h"

// Stand-in until precision scopes and frame-generation sources land: there are no shadows or
// correction cells to drop, and the source table never exists, so no projection is noted.
void gte_precision_timeline_invalidate() {}

void fgsrc_note(const Kivrel::GTE::GTEState&, u32, u32, const s16*) {}
