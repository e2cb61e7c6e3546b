// Stand-in: the library kv_widescreen, empty. This folder's files build into kv_gpu, with the GPU whose role
// they share; the empty library stays only while the console's link group names it.
