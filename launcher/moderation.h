// The lobby's list of ignored and blocked players, kept in moderation.ini with the launcher's files.
#pragma once

// Empties the list and reads "<folder>/moderation.ini" when it exists (a missing or empty folder means ".").
void trenlo_moderation_load(const char* folder);
