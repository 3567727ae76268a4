// The set record (a set of domains, hosts or volumes) and the rule that fills it from a row of
// the "getset" interface.
#ifndef QORTCL_SET_H
#define QORTCL_SET_H

#include <string>
#include <vector>

class Parser;

struct QorSetType {
    std::string id;
    std::string name;
    std::string domain;
    std::string comment;
    std::string type;
    std::vector<std::string> members;
};

// Splits a members text at every blank: no text gives no member, two blanks in a row an
// empty member between them.
std::vector<std::string> qortcl_split_members(const std::string &text);

// One "getset" row into `set`.
void qortcl_fill_set(const Parser &parser, int row, QorSetType &set);

#endif
