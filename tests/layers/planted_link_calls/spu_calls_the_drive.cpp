// Planted by the link test into a copy of the sound processor's library: a call up into the drive, whose CD
// audio the sound processor mixes, which closes a cycle no known pair lists.
unsigned char cdrom_read(unsigned int address);

unsigned char planted_spu_call() { return cdrom_read(0x1F801800u); }
