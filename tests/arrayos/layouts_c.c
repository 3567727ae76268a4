/* The headers compiled as C: their layout checks run in C too, and the bit-fields agree. */
#include <string.h>

#include "qor/arrayos.h"

unsigned arrayos_c_flag_word(void);
size_t arrayos_c_size(int which);

unsigned arrayos_c_flag_word(void)
{
    vvol_t v;
    unsigned word;
    memset(&v, 0, sizeof v);
    v.v_mapaudit = 5;
    v.v_visited = 1;
    memcpy(&word, (const char *)&v + 168, 4);
    return word;
}

size_t arrayos_c_size(int which)
{
    switch (which) {
    case 0: return sizeof(vvol_t);
    case 1: return sizeof(showvvmp_t);
    case 2: return sizeof(vv_get_ptbl_t);
    case 3: return sizeof(mcall_ck_notify_t);
    default: return 0;
    }
}
