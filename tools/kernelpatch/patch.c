/* This patch: vvcmd_get_ptbl replaced by a handler that waits for the volume's I/O gate, and
 * the retry limit it adds. */
#include <linux/module.h>

#include "patch.h"

MODULE_LICENSE("GPL");

funupd qor_update_fu[] = {
	{ .name = "vvcmd_get_ptbl", .fp = (void *)vvcmd_get_ptbl_patch_hotpatch },
};
const int qor_update_fu_count = 1;

funnew qor_update_fn[1];
const int qor_update_fn_count = 0;

datupd qor_update_du[1];
const int qor_update_du_count = 0;

datnew qor_update_dn[] = {
	{ .name = "get_ptbl_retry_cnt" },
};
const int qor_update_dn_count = 1;

int qor_update_patch_installed;

int get_ptbl_retry_cnt = 60;
