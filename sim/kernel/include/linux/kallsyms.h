/* The kernel's symbol table. */
#ifndef SIMK_LINUX_KALLSYMS_H
#define SIMK_LINUX_KALLSYMS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The address of a symbol of the kernel or of a loaded module; 0 when there is none. */
unsigned long kallsyms_lookup_name(const char *name);

#ifdef __cplusplus
}
#endif

#endif
