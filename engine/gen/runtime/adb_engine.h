/* The engine declarations the generated binding is written against. */
#ifndef ADB_ENGINE_H
#define ADB_ENGINE_H

#include "axis2_util.h"
#include "axiom.h"

#endif
