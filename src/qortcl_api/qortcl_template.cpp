/*
 * Creates, lists and removes templates with one braced command per call. The two changing calls go
 * through `qortcl_setter` and hand back a status and an error text; the list goes through
 * `qortcl_getter`, whose row function fills the plain fields from one table and the nested "kval"
 * block from another.
 */
#include "qortcl_template.h"

#include "qortcl_blocks.h"

using std::string;
using std::vector;

namespace {

const QorField<QorTemplateType> TEMPLATE_FIELDS[] = {
    {"tname", &QorTemplateType::tname},
    {"type", &QorTemplateType::type},
    {"desc", &QorTemplateType::desc},
    {"ntro", &QorTemplateType::ntro},
};

const QorField<QorTemplate_KvalType> KVAL_FIELDS[] = {
    {"option", &QorTemplate_KvalType::option},
    {"value", &QorTemplate_KvalType::value},
    {"roflag", &QorTemplate_KvalType::roflag},
    {"unspec", &QorTemplate_KvalType::unspec},
};

}  // namespace

QortclStatus qortcl_createtemplate(const Credential &credential, const string &name,
                                   const string &type, const string &options, string &error) {
    // No blank is put between the fixed 0 and `options`, so a non-empty text brings its own: name
    // "a", type "b" and options " -x" give "{createtemplate a b 0 -x}".
    return qortcl_setter(credential, "{createtemplate " + name + " " + type + " 0" + options + "}\n",
                         error);
}

QortclStatus qortcl_gettemplate(const Credential &credential, const string &args,
                                vector<QorTemplateType> &templates, string &error) {
    return qortcl_getter(credential, "{gettemplate " + args + "}\n", "gettemplate",
                         {"gettemplate"}, templates, error,
                         [](const Parser &parser, int row, QorTemplateType &t, string &) {
                             qortcl_fill(parser, row, t, TEMPLATE_FIELDS);
                             // `t.prop` is one record, so a single option and value pair is kept
                             // per template.
                             qortcl_fill_first(parser, row, "kval", t.prop, KVAL_FIELDS);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_removetemplate(const Credential &credential, const string &name,
                                   string &error) {
    return qortcl_setter(credential, "{removetemplate " + name + "}\n", error);
}
