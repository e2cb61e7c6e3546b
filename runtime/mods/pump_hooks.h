// What the host pump asks of the mod runtime once per frame.
#pragma once

// Non-zero when a mod asks for a disc; `*index` (optional) is then its roster index, else -1.
int mod_runtime_disc_request(int* index);
