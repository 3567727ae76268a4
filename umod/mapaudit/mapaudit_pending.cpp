// The family operations not in this build yet (mapaudit_family.h): each records why the run
// cannot go on, so that nothing unexamined is reported.
#include "mapaudit_family.h"

void mapaudit_ld_owner_init(void)
{
}

void mapaudit_p0_names_init(void)
{
}

int get_vv_info(void)
{
    MA_ERROR("Loading volume records is not in this build.\n");
    return 1;
}

void mapaudit_pools_create(void)
{
}

void mapaudit_pools_destroy(void)
{
}

void init_mvid_lookup(vvol_t *, unsigned)
{
}

vvol_t *get_base_vvol(vvol_t *vv)
{
    for (uint16_t i = 0; i < vvcnt; i++) {
        if (vvs[i].v_id == vv->v_base)
            return &vvs[i];
    }
    return nullptr;
}

void get_vvldmap(vvol_t *)
{
}

void free_vvldmap(void)
{
}

int check_vvfamily(vvol_t *vv)
{
    MA_ERROR("Checking the family of '%s' is not in this build.\n", vv->v_name);
    return 1;
}

int estimate_SASD_space(vvol_t *vv, vvol_t *)
{
    MA_ERROR("Estimating the space of '%s' is not in this build.\n", vv->v_name);
    return 1;
}

int mapaudit_check_dds_online(uint32_t, int *started)
{
    *started = 1;
    return 0;
}

int mapaudit_get_dds(uint32_t)
{
    MA_ERROR("Dedup group checks are not in this build.\n");
    return 1;
}

void mapaudit_dd_group(void)
{
    MA_ERROR("Dedup group checks are not in this build.\n");
}
