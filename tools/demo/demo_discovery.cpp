// The run's discovery and policy steps: what the array offers (its processors, ports, the seed's
// LUN and its capability, the capability schema and profiles), and, for the VVol the run made, its
// compliance around a profile update and a storage DRS question.
#include <cstdio>
#include <string>
#include <vector>

#include "demo_client.h"

namespace {

// Runs chains of queries in which one answer supplies the identifiers for the next request, and
// prints a line for each object found. Discovery opens a host session with setContext and asks for
// the array, ports and LUNs in it, while the caller's session serves the processors, schema and
// profiles. The policy steps need a VVol and container made beforehand, and check compliance on
// both sides of a profile update. A failure that leaves later steps without their input returns 1
// at once; others are kept in rc while the remaining steps run.
constexpr char kComplNs[] = "http://compliance.policy.data.vasa.vim.vmware.com/xsd";
constexpr char kProfileNs[] = "http://profile.policy.data.vasa.vim.vmware.com/xsd";
constexpr char kCapNs[] = "http://capability.policy.data.vasa.vim.vmware.com/xsd";

// The separator depends on what has been gathered so far, so {"a", "b"} gives "a, b" with nothing
// in front. An empty list gives "-", which keeps the gap visible in the printed line.
std::string joined(const std::vector<std::string> &texts, const char *between = ", ") {
    std::string out;
    for (const std::string &t : texts) out += (out.empty() ? "" : between) + t;
    return out.empty() ? "-" : out;
}

// The array, its processors, the ports the host reaches, its LUN and the LUN's capability.
int drive_array(DemoClient &c, const std::string &session, const std::string &esx) {
    // Where show alone is tested below, a missing answer sets rc, while a fault is printed and
    // leaves it as it was. Where the status is tested too, a fault ends the function.
    int rc = 0;
    Reply r = c.send("queryArrays", std::string("<v:arrayUniqueId>") + kArrayUid + "</v:arrayUniqueId>", esx);
    if (!show(std::string("queryArrays: the array ") + kArrayUid, r) || r.status != 200) return 1;
    // The request names one array, so the first match of each element in the whole answer is taken
    // as that array's.
    std::printf("<- array \"%s\": vendor %s, model %s, firmware %s, serial number %s, transports %s, profiles %s\n",
                element_text(r.body, "arrayName").c_str(), element_text(r.body, "vendorId").c_str(),
                element_text(r.body, "modelId").c_str(), element_text(r.body, "firmware").c_str(),
                element_text(r.body, "alternateName").c_str(), joined(element_texts(r.body, "supportedBlock")).c_str(),
                joined(element_texts(r.body, "supportedProfile")).c_str());

    // Asked in the caller's session, unlike the port and LUN queries, which go through the host's
    // session.
    r = c.send("queryStorageProcessors", "", session);
    // Each "return" element is cut out first and then searched alone, so one processor's
    // identifiers cannot mix with the next one's.
    if (!show("queryStorageProcessors: its processors", r)) rc = 1;
    else if (r.status == 200)
        for (const std::string &p : elements(r.body, "return"))
            std::printf("<- processor %s: %s\n", element_text(p, "uniqueIdentifier").c_str(),
                        joined(element_texts(p, "spIdentifier"), " / ").c_str());

    r = c.send("queryStoragePorts", "", esx);
    if (!show("queryStoragePorts: the ports the host demo-esx1 reaches", r)) rc = 1;
    else if (r.status == 200)
        for (const std::string &p : elements(r.body, "return")) {
            const std::string type = element_text(p, "portType");
            // The strings behind these c_str() pointers are temporaries that live until the whole
            // printf statement ends, so either arm of the choice can be passed. An ISCSI port is
            // shown by its iSCSI identifier, any other type by its two WWNs.
            std::printf("<- port %s: %s %s\n", element_text(p, "uniqueIdentifier").c_str(), type.c_str(),
                        type == "ISCSI" ? element_text(p, "iscsiIdentifier").c_str()
                                        : ("port WWN " + element_text(p, "portWwn") + ", node WWN " +
                                           element_text(p, "nodeWwn")).c_str());
        }

    r = c.send("queryUniqueIdentifiersForLuns", std::string("<v:arrayUniqueId>") + kArrayUid + "</v:arrayUniqueId>",
               esx);
    if (!show("queryUniqueIdentifiersForLuns: the LUNs the host sees", r) || r.status != 200) return 1;
    const std::vector<std::string> lunIds = element_texts(r.body, "return");
    // Printed before the empty check, so a host that sees no LUN still gets a line, "<- -", ahead
    // of the failure.
    std::printf("<- %s\n", joined(lunIds).c_str());
    if (lunIds.empty()) return 1;
    // The first LUN listed stands for the rest of the function, and the same request element
    // serves both queries about it.
    const std::string lun = "<v:lunUniqueId>" + lunIds.front() + "</v:lunUniqueId>";
    r = c.send("queryStorageLuns", lun, esx);
    if (!show("queryStorageLuns " + lunIds.front(), r)) rc = 1;
    else if (r.status == 200)
        std::printf("<- LUN \"%s\" (%s): %s MiB, thin %s, DRS permitted %s\n",
                    element_text(r.body, "displayName").c_str(), element_text(r.body, "esxLunIdentifier").c_str(),
                    element_text(r.body, "capacityInMB").c_str(), element_text(r.body, "thinProvisioned").c_str(),
                    element_text(r.body, "drsManagementPermitted").c_str());
    // The capability's id comes from this answer alone, so without it the last query has nothing
    // to ask for and the function returns.
    r = c.send("queryAssociatedCapabilityForLun", lun, esx);
    if (!show("queryAssociatedCapabilityForLun " + lunIds.front() + ": its built-in capability", r) || r.status != 200)
        return 1;
    // The association: the capability (associatedId) before the LUN (entityId).
    const std::string capability = element_text(r.body, "uniqueIdentifier");
    std::printf("<- %s\n", capability.c_str());
    r = c.send("queryStorageCapabilities", "<v:capabilityUniqueId>" + capability + "</v:capabilityUniqueId>", session);
    if (!show("queryStorageCapabilities " + capability, r)) rc = 1;
    else if (r.status == 200) {
        // Trailing commas and spaces are trimmed before printing: "thin, zero detect, " becomes
        // "thin, zero detect".
        std::string detail = element_text(r.body, "capabilityDetail");
        while (!detail.empty() && (detail.back() == ' ' || detail.back() == ',')) detail.pop_back();
        std::printf("<- capability %s \"%s\": %s\n", capability.c_str(), element_text(r.body, "capabilityName").c_str(),
                    detail.c_str());
    }
    return rc;
}

// The capability schema's categories and the capability profiles, one per CPG.
int drive_schema(DemoClient &c, const std::string &session) {
    // The two queries do not depend on each other, so the profiles are asked for even when the
    // schema did not come.
    int rc = 0;
    Reply r = c.send("queryCapabilityMetadata", "", session);
    if (!show("queryCapabilityMetadata: the capability schema", r)) rc = 1;
    else if (r.status == 200) {
        std::printf("<- schema %s\n", element_text(r.body, "schemaId").c_str());
        // The inner search for "capabilityMetadata" cannot match "capabilityMetadataPerCategory",
        // because a tag name must end in '>' or a space to count.
        for (const std::string &category : elements(r.body, "capabilityMetadataPerCategory")) {
            std::vector<std::string> ids;
            // A capability's id comes before its properties' ids.
            for (const std::string &m : elements(category, "capabilityMetadata")) ids.push_back(element_text(m, "id"));
            std::printf("<- category %s: %s\n", element_text(category, "category").c_str(), joined(ids).c_str());
        }
    }
    r = c.send("queryCapabilityProfile", "", session);
    if (!show("queryCapabilityProfile: the capability profiles, one per CPG", r)) rc = 1;
    else if (r.status == 200)
        for (const std::string &p : elements(r.body, "return")) {
            // Each capability is added with a leading space, as in " zeroDetect {Enabled}", which
            // is why the format below has no space after its colon.
            std::string caps;
            for (const std::string &cap : elements(p, "capability"))
                caps += " " + element_text(cap, "id") + " {" + joined(element_texts(cap, "values")) + "}";
            std::printf("<- profile %s \"%s\":%s\n", element_text(p, "profileId").c_str(),
                        element_text(p, "name").c_str(), caps.c_str());
        }
    return rc;
}

// The VVol's compliance as one line.
int compliance(DemoClient &c, const std::string &session, const std::string &vvol, const std::string &profile,
               const std::string &what) {
    const std::string ns = std::string(" xmlns:c=\"") + kComplNs + "\"";
    // With an empty profile the subject names the VVol alone. Otherwise the generation and the
    // profile id go together, the generation being the 1 that zero_detect_profile also writes.
    std::string subject = "<v:compliance" + ns + ">";
    if (!profile.empty()) subject += "<c:generationId>1</c:generationId>";
    subject += "<c:objectId>" + vvol + "</c:objectId>";
    if (!profile.empty()) subject += "<c:profileId>" + profile + "</c:profileId>";
    Reply r = c.send("queryComplianceResult", subject + "</v:compliance>", session);
    if (!show("queryComplianceResult " + vvol + what, r) || r.status != 200) return 1;
    // An answer without a "return" element is a valid outcome here and not a failure. The status
    // and mismatch are printed but not judged, so a VVol out of compliance still gives 0.
    if (elements(r.body, "return").empty())
        std::printf("<- no result: the VVol carries no storage profile yet\n");
    else
        std::printf("<- %s against profile %s, mismatch %s\n", element_text(r.body, "complianceStatus").c_str(),
                    element_text(r.body, "profileId").c_str(), element_text(r.body, "profileMismatch").c_str());
    return 0;
}

// A storage profile of generation 1 whose one capability turns zero detect on.
std::string zero_detect_profile(const std::string &profileId) {
    // The envelope declares none of these four prefixes, so they are declared here. xs appears
    // just inside the xsi:type value, yet it must be in scope for that type name to resolve.
    return std::string("<v:newStorageProfile xmlns:p=\"") + kProfileNs + "\" xmlns:k=\"" + kCapNs +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
           "<p:constraints><p:subProfiles><p:capability><k:capabilityId><k:id>zeroDetect</k:id>"
           "<k:namespace>com.vexa.kelm.spbm</k:namespace></k:capabilityId><k:constraint><k:propertyInstance>"
           "<k:id>zeroDetect</k:id><k:value xsi:type=\"xs:string\">Enabled</k:value></k:propertyInstance>"
           "</k:constraint></p:capability><p:name>zero detect</p:name></p:subProfiles></p:constraints>"
           "<p:createdBy>demo</p:createdBy><p:creationTime>2026-12-18T00:00:00Z</p:creationTime>"
           "<p:description>zero detect on</p:description><p:generationId>1</p:generationId>"
           "<p:name>zero detect</p:name><p:profileId>" +
           profileId + "</p:profileId></v:newStorageProfile>";
}

}  // namespace

int drive_discovery(DemoClient &c, const std::string &session) {
    // The ESX host's own session: ports and LUNs are those its initiators reach.
    Reply r = c.send("setContext", std::string("<v:usageContext><d:hostGuid>4b7e2d90-5c1a-4e3f-9d8b-6a0c1e2f3d4b"
                                               "</d:hostGuid><d:hostInitiator><d:portWwn>") +
                                       kHostWwn + "</d:portWwn></d:hostInitiator><d:vcGuid>"
                                                  "d5b3a1e0-6a2f-4c47-9b1e-2c0d9e7f4a11</d:vcGuid></v:usageContext>");
    if (!show(std::string("setContext: the ESX host demo-esx1 (initiator ") + kHostWwn + "), for discovery", r) ||
        r.status != 200)
        return 1;
    // The session id is read from the answer's body and passed on explicitly; send keeps no
    // session between calls.
    const std::string esx = element_text(r.body, "sessionId");
    std::printf("<- session %s\n", esx.c_str());
    // The result is stored first so that the schema steps run even after a failure here. The
    // return then folds both into 0 or 1.
    const int array = drive_array(c, session, esx);
    return drive_schema(c, session) != 0 || array != 0;
}

int drive_policy(DemoClient &c, const std::string &session, const DemoVvols &made) {
    // Every later request is built on this id, so without a VVol there is nothing to ask.
    if (made.vvol.empty()) return 1;
    // The first check names no profile and shows the state before the update, for comparison with
    // the check after it.
    int rc = compliance(c, session, made.vvol, "", "");
    // The profile of the CPG the VVol was made in, with zero detect on.
    Reply r = c.send("queryCapabilityProfileForResource", "<v:resourceId>" + made.container + "</v:resourceId>",
                     session);
    if (!show("queryCapabilityProfileForResource " + made.container + ": the profiles of the container", r) ||
        r.status != 200)
        return 1;
    // The first profile listed is the one used from here on, in both the update and the second
    // check, while the line below prints all of them.
    const std::string profile = element_text(r.body, "profileId");
    std::printf("<- %s\n", joined(element_texts(r.body, "profileId")).c_str());
    // The update answers with a task record, and the line printed shows the task's state at that
    // moment. A failure is noted in rc and the steps go on.
    r = c.send("updateStorageProfileForVirtualVolume",
               "<v:vvolId>" + made.vvol + "</v:vvolId>" + zero_detect_profile(profile), session);
    if (!show("updateStorageProfileForVirtualVolume " + made.vvol + ": profile " + profile +
                  " generation 1, zero detect Enabled",
              r) ||
        r.status != 200)
        rc = 1;
    else
        std::printf("<- %s\n", task_line(r.body).c_str());
    if (compliance(c, session, made.vvol, profile, " against that profile") != 0) rc = 1;

    // Storage DRS: the VVol's volume against the seed's LUN.
    r = c.send("queryUniqueIdentifiersForLuns", std::string("<v:arrayUniqueId>") + kArrayUid + "</v:arrayUniqueId>",
               made.esx);
    // This lookup is not printed by show, and a status other than 200 leaves the LUN's id empty.
    const std::string lun = r.status == 200 ? element_text(r.body, "return") : "";
    // Builds the volume's id from the array's number and the part of the VVol's id after its first
    // dot: "7001:array:7001" and "naa.600a" give "7001:vv:600a". An id without a dot is used
    // whole, since npos + 1 is 0.
    const std::string vvolLun = std::string(kArrayUid).substr(0, std::string(kArrayUid).find(':')) + ":vv:" +
                                made.vvol.substr(made.vvol.find('.') + 1);
    r = c.send("queryDRSMigrationCapabilityForPerformance", "<v:srcUniqueId>" + vvolLun + "</v:srcUniqueId><v:dstUniqueId>" +
                                                                lun + "</v:dstUniqueId><v:entityType>StorageLun</v:entityType>",
               session);
    if (!show("queryDRSMigrationCapabilityForPerformance: from the VVol's volume " + vvolLun + " to the seed's LUN " +
                  lun,
              r) ||
        r.status != 200)
        return 1;
    // Either answer is a good end for the step; it just selects the explanation printed and does
    // not touch rc.
    const bool helps = element_text(r.body, "return") == "true";
    std::printf("<- %s: %s\n", helps ? "true" : "false",
                helps ? "different CPGs back them, moving data between them can help performance"
                      : "one CPG backs both, moving data between them would not help performance");
    return rc;
}
