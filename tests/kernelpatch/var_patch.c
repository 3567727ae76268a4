/* A patch for the engine's tests: it changes the kernel variable qor_log_level and adds a
 * function, so that the variable tables run. */
#include <linux/module.h>

#include "patch.h"

MODULE_LICENSE("GPL");

static int new_log_level = 2;

void varpatch_marker(void);
void varpatch_marker(void)
{
}

funupd qor_update_fu[1];
const int qor_update_fu_count = 0;

funnew qor_update_fn[] = {
	{ .name = "varpatch_marker" },
};
const int qor_update_fn_count = 1;

datupd qor_update_du[] = {
	{ .name = "qor_log_level", .dp = (unsigned char *)&new_log_level, .size = sizeof(int) },
};
const int qor_update_du_count = 1;

datnew qor_update_dn[1];
const int qor_update_dn_count = 0;

int qor_update_patch_installed;
