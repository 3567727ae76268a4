/* The patch engine: resolves the names of the patch's tables, rewrites kernel code and data
 * while every other processor is held, and undoes only what still holds its own values. */
#include <linux/kallsyms.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/smp.h>
#include <linux/stop_machine.h>
#include <linux/string.h>
#include <qor/qor_kern.h>

#include "patch.h"

/* x86-64 jump with a 32-bit displacement from the end of its 5 bytes. */
#define JMP_REL32 0xE9
#define JMP_REL32_LEN 5
#define JMP_DISP_LEN 4

static int qor_update_prepared;

static long jump_disp(const funupd *f)
{
	return (long)f->fp - (long)f->addr - JMP_REL32_LEN;
}

int qor_update_prepare(void)
{
	int i;

	qor_update_prepared = 0;
	for (i = 0; i < qor_update_fu_count; i++) {
		funupd *f = &qor_update_fu[i];

		f->addr = (unsigned char *)kallsyms_lookup_name(f->name);
		if (!f->addr) {
			printk(KERN_ERR "patch: %s: failed to resolve function %s()\n", KBUILD_MODNAME, f->name);
			return 0;
		}
		printk(KERN_INFO "patch: %s: successfully resolved function %s() at address %p\n",
		       KBUILD_MODNAME, f->name, f->addr);
	}
	for (i = 0; i < qor_update_fn_count; i++)
		printk(KERN_INFO "patch: %s: newly loaded function %s() at address %p\n", KBUILD_MODNAME,
		       qor_update_fn[i].name, (void *)kallsyms_lookup_name(qor_update_fn[i].name));
	for (i = 0; i < qor_update_du_count; i++) {
		datupd *d = &qor_update_du[i];

		d->addr = (unsigned char *)kallsyms_lookup_name(d->name);
		if (!d->addr) {
			printk(KERN_ERR "patch: %s: failed to resolve variable %s\n", KBUILD_MODNAME, d->name);
			return 0;
		}
		printk(KERN_INFO "patch: %s: successfully resolved variable %s at address %p\n",
		       KBUILD_MODNAME, d->name, d->addr);
		/* Kept across preparations: while installed it holds the only copy of the old value. */
		if (!d->saved)
			d->saved = kmalloc(d->size, GFP_KERNEL);
		if (!d->saved) {
			printk(KERN_ERR "patch: %s: failed to allocate %d bytes to save variable %s\n",
			       KBUILD_MODNAME, d->size, d->name);
			return 0;
		}
	}
	for (i = 0; i < qor_update_dn_count; i++)
		printk(KERN_INFO "patch: %s: newly loaded variable %s at address %p\n", KBUILD_MODNAME,
		       qor_update_dn[i].name, (void *)kallsyms_lookup_name(qor_update_dn[i].name));
	qor_update_prepared = 1;
	return 1;
}

/* The processor that runs a change; stop_machine holds every other one. */
static void this_cpu_only(struct cpumask *mask)
{
	cpumask_clear(mask);
	cpumask_set_cpu(raw_smp_processor_id(), mask);
}

int qor_update_install_hotpatch(void)
{
	struct cpumask mask;
	int i;

	if (qor_update_patch_installed) {
		printk(KERN_INFO "patch: %s is already installed\n", KBUILD_MODNAME);
		return 1;
	}
	/* Without a preparation no address is known: the jump would be written at address 0. */
	if (!qor_update_prepared) {
		printk(KERN_ERR "patch: %s has not been prepared\n", KBUILD_MODNAME);
		return 2;
	}
	for (i = 0; i < qor_update_fu_count; i++) {
		long disp = jump_disp(&qor_update_fu[i]);

		if (disp < INT_MIN || disp > INT_MAX) {
			printk(KERN_ERR "patch: %s: %s() is out of jump range\n", KBUILD_MODNAME,
			       qor_update_fu[i].name);
			return 2;
		}
	}
	this_cpu_only(&mask);
	stop_machine(qor_update_do_update, NULL, &mask);
	printk(KERN_INFO "patch: %s has been successfully installed\n", KBUILD_MODNAME);
	qor_update_patch_installed = 1;
	return 0;
}

int qor_update_do_update(void *data)
{
	int i;

	(void)data;
	for (i = 0; i < qor_update_fu_count; i++) {
		funupd *f = &qor_update_fu[i];
		s32 disp = (s32)jump_disp(f);

		f->opcode = f->addr[0];
		memcpy(&f->saved, f->addr + 1, sizeof(f->saved));
		/* The jump's 5 bytes and no more: a caller held just after the first instruction
		 * resumes in the bytes that follow, which must still be the old code. */
		memcpy(f->addr + 1, &disp, JMP_DISP_LEN);
		f->addr[0] = JMP_REL32;
	}
	for (i = 0; i < qor_update_du_count; i++) {
		datupd *d = &qor_update_du[i];

		memcpy(d->saved, d->addr, d->size);
		memcpy(d->addr, d->dp, d->size);
	}
	return 1;
}

int qor_update_uninstall_hotpatch(void)
{
	struct cpumask mask;
	int result = 0;

	if (!qor_update_patch_installed) {
		printk(KERN_INFO "patch: %s is already uninstalled\n", KBUILD_MODNAME);
		return 1;
	}
	this_cpu_only(&mask);
	if (stop_machine(qor_update_do_rollback, NULL, &mask) == 0) {
		printk(KERN_INFO "patch: %s has been successfully uninstalled\n", KBUILD_MODNAME);
	} else {
		printk(KERN_WARNING "patch: %s has been partially uninstalled\n", KBUILD_MODNAME);
		printk(KERN_WARNING "patch: %s might have been patched afterwards\n", KBUILD_MODNAME);
		result = 2;
	}
	qor_update_patch_installed = 0;
	return result;
}

int qor_update_do_rollback(void *data)
{
	int changed = 0;
	int i;

	(void)data;
	for (i = 0; i < qor_update_fu_count; i++) {
		funupd *f = &qor_update_fu[i];
		s32 disp = (s32)jump_disp(f);

		if (f->addr[0] == JMP_REL32 && memcmp(f->addr + 1, &disp, JMP_DISP_LEN) == 0) {
			f->addr[0] = f->opcode;
			memcpy(f->addr + 1, &f->saved, JMP_DISP_LEN);
		} else {
			changed = 1;
		}
	}
	for (i = 0; i < qor_update_du_count; i++) {
		datupd *d = &qor_update_du[i];

		if (memcmp(d->addr, d->dp, d->size) == 0)
			memcpy(d->addr, d->saved, d->size);
		else
			changed = 1;
	}
	return changed;
}

int qor_update_installed_hotpatch(void)
{
	if (qor_update_patch_installed)
		printk(KERN_INFO "patch: %s is currently installed\n", KBUILD_MODNAME);
	else
		printk(KERN_INFO "patch: %s is currently uninstalled\n", KBUILD_MODNAME);
	return qor_update_patch_installed;
}

int init_module(void)
{
	if (__QOR_PATCH_MAGIC != 1) {
		printk(KERN_ERR "patch: %s: mismatching QOR_PATCH_MAGIC\n", KBUILD_MODNAME);
		return -1;
	}
	if (!qor_update_prepare())
		return 0;
	qor_update_install_hotpatch();
	return 0;
}
