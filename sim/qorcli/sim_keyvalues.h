// Key-value lists of the simulated array's objects, as the setting and matching options of its
// commands read them ("k=v,k2=v2", texts kept escaped as received).
#ifndef SIM_KEYVALUES_H
#define SIM_KEYVALUES_H

#include <string>

#include "sim_model.h"

// Splits "k=v,..." at its unescaped commas, each item at its first "=" (an item without one
// is a key with an empty value). Empty items are skipped.
SimKeyValues sim_kv_parse(const std::string &text);
// Sets each pair: an existing key takes the new value in place, a new key is appended. With
// `only_new`, keys already present keep their value.
void sim_kv_set(SimKeyValues &kv, const SimKeyValues &pairs, bool only_new = false);
// Removes the keys named in `keys` ("k1,k2" or "k1=..,"); with `match_value`, a pair goes only
// when its value equals the one given.
void sim_kv_clear(SimKeyValues &kv, const SimKeyValues &keys, bool match_value);
// Every pair is carried (a value "*" matches any value of the key).
bool sim_kv_matches(const SimKeyValues &kv, const SimKeyValues &pairs);
// The payload rows of a getkeyvalues reply ("{key value} ..."), narrowed to `key` when given.
std::string sim_kv_rows(const SimKeyValues &kv, const std::string &key);
// Case-insensitive equality, for object types and WWNs.
bool sim_iequals(const std::string &a, const std::string &b);

#endif
