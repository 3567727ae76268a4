// Templates: named sets of options kept on the array.
#ifndef QORTCL_TEMPLATE_H
#define QORTCL_TEMPLATE_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One property of a template.
struct QorTemplate_KvalType {
    std::string option;
    std::string value;
    std::string roflag;
    std::string unspec;
};

// One template; `prop` holds its first property.
struct QorTemplateType {
    std::string tname;
    std::string type;
    std::string desc;
    std::string ntro;
    QorTemplate_KvalType prop;
};

// `options` follow the "0" after the type directly: pass them with their leading blank.
QortclStatus qortcl_createtemplate(const Credential &credential, const std::string &name,
                                   const std::string &type, const std::string &options,
                                   std::string &error);
// The templates `args` selects (every one when empty), appended to `templates`.
QortclStatus qortcl_gettemplate(const Credential &credential, const std::string &args,
                                std::vector<QorTemplateType> &templates, std::string &error);
QortclStatus qortcl_removetemplate(const Credential &credential, const std::string &name,
                                   std::string &error);

#endif
