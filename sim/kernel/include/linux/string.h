/* The kernel's memory helpers: in the harness, the C library's. */
#ifndef SIMK_LINUX_STRING_H
#define SIMK_LINUX_STRING_H

#include <string.h>

#endif
