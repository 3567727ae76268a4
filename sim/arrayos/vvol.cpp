#include "qor/vvol.h"

// A kernel id holds the volume id in its low 32 bits and the tree in bit 32: the family tree of a
// base volume, or its user tree.
uint64_t vv_id_tree_fam2usr(uint64_t fam_kern_id)
{
    return fam_kern_id | (uint64_t{1} << 32);
}
