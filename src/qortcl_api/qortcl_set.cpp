/*
 * Turns a "getset" row into a set record, splitting its members text into a list.
 */
#include "qortcl_set.h"

#include "parser/parser.h"

std::vector<std::string> qortcl_split_members(const std::string &text) {
    std::vector<std::string> members;
    // Without this exit the final push would turn an empty text into one empty member.
    if (text.empty()) return members;
    size_t start = 0;
    for (size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', start)) {
        members.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    // Adds what follows the last blank: "a b" gives "a" and "b", and "a " gives "a" and an empty
    // member.
    members.push_back(text.substr(start));
    return members;
}

void qortcl_fill_set(const Parser &parser, int row, QorSetType &set) {
    set.id = parser.getFirstValue(row, "id");
    set.name = parser.getFirstValue(row, "name");
    set.domain = parser.getFirstValue(row, "domain");
    set.comment = parser.getFirstValue(row, "comment");
    set.type = parser.getFirstValue(row, "type");
    set.members = qortcl_split_members(parser.getFirstValue(row, "members"));
}
