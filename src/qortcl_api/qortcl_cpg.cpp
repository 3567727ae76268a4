/*
 * Reads CPG records, starts a compaction and judges from a record's counts whether one is due. A
 * CPG row mixes plain fields, filled from a table, with six attributes that each hold a list of
 * their own. Those lists go through a second parser under their own layouts, and the first that
 * fails ends the query. The compaction test works on an already filled record and sends nothing.
 */
#include "qortcl_cpg.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "qortcl_blocks.h"
#include "qortcl_lddata.h"

using std::string;
using std::vector;

// Stands outside the unnamed namespace, unlike the other tables here. The stated size must match
// the rows: with fewer than nine, the remaining entries would have null names and members, which a
// fill would still use.
const QorField<QorLDDataType> LDDATA_FIELDS[9] = {
    {"raid", &QorLDDataType::raid},         {"avail", &QorLDDataType::avail},
    {"cfgavail", &QorLDDataType::cfgavail}, {"setsize", &QorLDDataType::setsize},
    {"rowsize", &QorLDDataType::rowsize},   {"stepsize", &QorLDDataType::stepsize},
    {"devtypeInt", &QorLDDataType::devtypeInt}, {"devspeed", &QorLDDataType::devspeed},
    {"setdata", &QorLDDataType::setdata},
};

namespace {

const QorField<QorCpgType> CPG_FIELDS[] = {
    {"id", &QorCpgType::id}, {"name", &QorCpgType::name}, {"warnp", &QorCpgType::warnp},
    {"satotal", &QorCpgType::satotal}, {"satotalr", &QorCpgType::satotalr},
    {"saused", &QorCpgType::saused}, {"sausedr", &QorCpgType::sausedr},
    {"sdtotal", &QorCpgType::sdtotal}, {"sdtotalr", &QorCpgType::sdtotalr},
    {"sdused", &QorCpgType::sdused}, {"sdusedr", &QorCpgType::sdusedr},
    {"usrtotal", &QorCpgType::usrtotal}, {"usrtotalr", &QorCpgType::usrtotalr},
    {"usrused", &QorCpgType::usrused}, {"usrusedr", &QorCpgType::usrusedr},
    {"svtotal", &QorCpgType::svtotal}, {"svtotalr", &QorCpgType::svtotalr},
    {"sgtotal", &QorCpgType::sgtotal}, {"sgtotalr", &QorCpgType::sgtotalr},
    {"sacnt", &QorCpgType::sacnt}, {"sdcnt", &QorCpgType::sdcnt}, {"usrcnt", &QorCpgType::usrcnt},
    {"svcnt", &QorCpgType::svcnt}, {"sgcnt", &QorCpgType::sgcnt}, {"uvcnt", &QorCpgType::uvcnt},
    {"domain", &QorCpgType::domain}, {"overallStateInt", &QorCpgType::overallStateInt},
    {"failedStatesInt", &QorCpgType::failedStatesInt},
    {"degradedStatesInt", &QorCpgType::degradedStatesInt},
    {"additionalStatesInt", &QorCpgType::additionalStatesInt}, {"comment", &QorCpgType::comment},
    {"uuid", &QorCpgType::uuid}, {"aocfgid", &QorCpgType::aocfgid},
    {"rmusrcpgcnt", &QorCpgType::rmusrcpgcnt}, {"rmsnapcpgcnt", &QorCpgType::rmsnapcpgcnt},
    {"shared", &QorCpgType::shared}, {"shdvcnt", &QorCpgType::shdvcnt},
    {"virtualsz", &QorCpgType::virtualsz}, {"totusedsz", &QorCpgType::totusedsz},
    {"tdvvddcsz", &QorCpgType::tdvvddcsz}, {"tdvvddssz", &QorCpgType::tdvvddssz},
    {"tdvvwrtsz", &QorCpgType::tdvvwrtsz},
};

// One table serves both the sagrow and sdgrow lists, as their rows share a layout.
const QorField<QorCpgGrowType> GROW_FIELDS[] = {
    {"gwarn", &QorCpgGrowType::gwarn},   {"glimit", &QorCpgGrowType::glimit},
    {"gsize", &QorCpgGrowType::gsize},   {"gpoint", &QorCpgGrowType::gpoint},
    {"gargs", &QorCpgGrowType::gargs},
};

const QorField<QorCpgAlertType> ALERT_FIELDS[] = {
    {"warnpost", &QorCpgAlertType::warnpost},
    {"limitpost", &QorCpgAlertType::limitpost},
    {"failpost", &QorCpgAlertType::failpost},
    {"wpercpost", &QorCpgAlertType::wpercpost},
    {"warnpostSecs", &QorCpgAlertType::warnpostSecs},
    {"limitpostSecs", &QorCpgAlertType::limitpostSecs},
    {"failpostSecs", &QorCpgAlertType::failpostSecs},
    {"wpercpostSecs", &QorCpgAlertType::wpercpostSecs},
};

// A nested list of one row's attribute, parsed under its own layout; its last row fills the
// sub-record. An absent or empty list leaves the sub-record empty; any other failure ends the
// query.
template <class Rec, size_t N>
QortclStatus fillNested(const Parser &parser, int row, const char *attr, const char *iface,
                        Rec &rec, const QorField<Rec> (&fields)[N], string &error) {
    // Only the attribute's first value is read. Returning success here lets a CPG without this
    // list still become a record.
    vector<string> values;
    if (!parser.getAttributeValue(row, attr, values) || values.empty() || Parser::isEmpty(values[0]))
        return QORTCL_SUCCESS;
    // A separate parser is needed because the outer one still holds the row being read and the
    // rows after it.
    Parser nested;
    if (!qortcl_parse_nested(iface, values[0], nested, error)) return QORTCL_PARSER_ERROR;
    for (int n = 0; n < nested.getCount(); ++n) {
        // Starting from a blank record keeps a member outside the table from carrying over between
        // rows.
        rec = Rec();
        qortcl_fill(nested, n, rec, fields);
    }
    return QORTCL_SUCCESS;
}

// Accepts a whole decimal number from 0 to the largest long long. "1024" passes; "12.5" stops at
// the point, "-1" is negative and an empty text is refused at once. The output may be changed even
// when the result is false.
bool parseCount(const string &text, long long &value) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not reset it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0' && value >= 0;
}

}  // namespace

QortclStatus qortcl_getcpg(const Credential &credential, const string &cpgname,
                           vector<QorCpgType> &cpgs, string &error) {
    // The getter appends, so without this a repeated call would add to the previous result.
    cpgs.clear();
    // All four layouts are named here because the nested parses below do not fetch any themselves.
    // A new nested list needs its layout added.
    return qortcl_getter(
        credential, "{getcpg " + cpgname + "}\n", "getcpg",
        {"getcpg", "getcpgrow", "getcpgalert", "lddata"}, cpgs, error,
        [](const Parser &parser, int row, QorCpgType &cpg, string &err) {
            qortcl_fill(parser, row, cpg, CPG_FIELDS);
            // The status is carried from step to step, so after a failure the remaining lists are
            // skipped. The getter then drops this row but keeps the records of earlier rows.
            QortclStatus s = QORTCL_SUCCESS;
            if (s == QORTCL_SUCCESS)
                s = fillNested(parser, row, "sagrow", "getcpgrow", cpg.sagrow, GROW_FIELDS, err);
            if (s == QORTCL_SUCCESS)
                s = fillNested(parser, row, "sdgrow", "getcpgrow", cpg.sdgrow, GROW_FIELDS, err);
            if (s == QORTCL_SUCCESS)
                s = fillNested(parser, row, "saalert", "getcpgalert", cpg.saalert, ALERT_FIELDS, err);
            if (s == QORTCL_SUCCESS)
                s = fillNested(parser, row, "sdalert", "getcpgalert", cpg.sdalert, ALERT_FIELDS, err);
            if (s == QORTCL_SUCCESS)
                s = fillNested(parser, row, "lddata_sa", "lddata", cpg.lddata_sa, LDDATA_FIELDS, err);
            if (s == QORTCL_SUCCESS)
                s = fillNested(parser, row, "lddata_sd", "lddata", cpg.lddata_sd, LDDATA_FIELDS, err);
            return s;
        });
}

QortclStatus qortcl_compactcpg(const Credential &credential, const string &cpgname,
                               const string &options, string &error) {
    // A failed exchange leaves the error text untouched, so an old message would otherwise survive
    // it.
    error.clear();
    // Refused before anything is sent, with the same status as a refusal by the array; the text
    // tells them apart.
    if (cpgname.empty()) {
        error = "invalid arguments";
        return QORTCL_STATUS_ERROR;
    }
    return qortcl_setter(credential, "{compactcpg " + options + " " + cpgname + "}\n", error);
}

// True once used space reaches 95 percent of the total: 95 of 100 compares 9500 with 9500 and is
// due, 94 gives 9400 and is not. A count that cannot be read gives false. Comparing products
// avoids both rounding and a division by the total.
bool qortcl_cpgCompactionDue(const QorCpgType &cpg) {
    long long used = 0, total = 0;
    if (!parseCount(cpg.usrused, used) || !parseCount(cpg.usrtotal, total)) return false;
    // used * 100 >= total * 95, without overflow for any 63-bit count.
    const unsigned __int128 lhs = static_cast<unsigned __int128>(used) * 100u;
    const unsigned __int128 rhs = static_cast<unsigned __int128>(total) * 95u;
    return lhs >= rhs;
}
