/* guest-base: 0x80060000
 * The formatted print of the kernel's A0 call 0x3F as a C program calls it: variadic, the arguments after
 * the third on its stack. Every conversion the BIOS's formatter knows, its flags, width, precision and
 * length modifier, "%%", unknown conversions and a "%" that ends the format. The test compares the
 * console with a fixture and reads each call's result from `results`. */
#include "guest.h"

int bios_printf(const char* format, ...);
GUEST_KERNEL_CALL(bios_printf, 0xA0, 0x3F);

GUEST_RESULT s32 results[16];
GUEST_RESULT s32 result_count;
GUEST_RESULT s32 stored_count;

int main(void)
{
    const char* none = 0;
    int n = 0;
    results[n++] = bios_printf("d=%d i=%i u=%u D=%D U=%U\n", -42, 17, 0xFFFFFFFFu, -1, 3000000000u);
    results[n++] = bios_printf("[%+d] [% d] [%+d] [%-5d] [%05d] [%=7d] [%-05d]\n", 5, 5, -5, 42, -7, 123, 7);
    results[n++] = bios_printf("o=%o %#o %#o x=%x %#x X=%X %#X b=%b O=%O\n", 8, 8, 0, 255, 255, 0xBEEF, 0xBEEF, 5, 9);
    results[n++] = bios_printf("p=%p %p [%8.3d] [%.5x] [%*d] [%-*d] [%=*d] [%.*d] [%.*d] [%95d] [%.75d]\n", 0x1234, 0,
                               7, 0xAB, 4, 9, 3, 9, -5, 8, 2, 6, -3, 4, 1, 2);
    results[n++] = bios_printf("N=%N %N %N %N %N %N %N %N %N %N %.4N\n", 1, 2, 3, 4, 11, 12, 13, 21, 111, 0, 1);
    results[n++] = bios_printf("c=%c%c [%3c] [%.3c] [%.0c] r=%r* %.3r- s=%s [%.3s] [%8s] [%-8s] %s v=%v\n", 'A', 0x142,
                               'z', 'q', 'w', "hello", "abcdef", "right", "left", none, "A\001\177");
    results[n++] = bios_printf("ab%ncd %% %ld %5%|\n", &stored_count, 77);
    results[n++] = bios_printf("n=%d\n", stored_count);
    results[n++] = bios_printf("%lld|%q|%4q|\n");
    results[n++] = bios_printf("%e%f%g|%d|%d\n", 1.0, 2.0, 3.0, 9, 10);
    results[n++] = bios_printf("[%3z]\n");
    results[n++] = bios_printf("end%");
    results[n++] = bios_printf("\n");
    result_count = n;
    return 0;
}
