// The run's VVol steps.
#include <cstdio>

#include "demo_client.h"

// Takes one volume through creation, query, binding, cloning, snapshot and unbinding. The
// container and volume ids feed later requests, so failing to get either reply returns at once; a
// later failure only sets rc and the remaining steps still run. Ids are stored in made as they
// arrive, so that delete_vvols can remove what a partly failed run created. Management calls use
// session, while the host's calls use the one setContext returns.
int drive_vvols(DemoClient &c, const std::string &session, DemoVvols &made) {
    int rc = 0;
    Reply r = c.send("queryStorageContainerForArray", std::string("<v:arrayId>") + kArrayUid + "</v:arrayId>", session);
    if (!show(std::string("queryStorageContainerForArray: the containers of array ") + kArrayUid, r) || r.status != 200)
        return 1;
    const std::string container = made.container = element_text(r.body, "return");
    std::printf("<- container %s\n", container.c_str());

    // Sent again with the clone request below, so the clone is created with the same name, type
    // and VM id as its source.
    const std::string metadata = pair_xml("VMW_VVolName", "demo vm") + pair_xml("VMW_VVolType", "Data") +
                                 pair_xml("VMW_VmID", "vm-demo-1");
    r = c.send("createVirtualVolume", "<v:containerId>" + container +
                                          "</v:containerId><v:vvolType>Data</v:vvolType><v:sizeInMB>4096</v:sizeInMB>" +
                                          metadata,
               session);
    if (!show("createVirtualVolume: a 4096 MiB Data VVol \"demo vm\" in that container", r) || r.status != 200)
        return 1;
    const std::string vvol = made.vvol = element_text(r.body, "result");
    std::printf("<- VVol %s, %s\n", vvol.c_str(), task_line(r.body).c_str());

    r = c.send("queryVirtualVolumeInfo", "<v:vvolId>" + vvol + "</v:vvolId>", session);
    if (!show("queryVirtualVolumeInfo " + vvol, r)) rc = 1;
    else if (r.status == 200) {
        const std::vector<std::string> names = element_texts(r.body, "parameterName");
        const std::vector<std::string> values = element_texts(r.body, "parameterValue");
        std::printf("<- metadata:");
        // Names and values are matched by position, and the shorter list sets the end: three names
        // with two values print two pairs.
        for (size_t i = 0; i < names.size() && i < values.size(); ++i)
            std::printf(" %s=\"%s\"", names[i].c_str(), values[i].c_str());
        std::printf("\n");
    }

    // The ESX host of the array binds the VVol through the array's protocol endpoint.
    const std::string host = "9a2c4e61-7b3d-4f5a-8c9e-0d1f2a3b4c5d";
    // Opens a second session, for the host rather than the management client. The setPEContext,
    // bind and unbind requests go out under it.
    r = c.send("setContext", "<v:usageContext><d:hostGuid>" + host + "</d:hostGuid><d:hostInitiator><d:nodeWwn>" +
                                 kHostWwn + "</d:nodeWwn><d:portWwn>" + kHostWwn +
                                 "</d:portWwn></d:hostInitiator><d:vcGuid>d5b3a1e0-6a2f-4c47-9b1e-2c0d9e7f4a11"
                                 "</d:vcGuid></v:usageContext>");
    std::string esx;
    if (!show(std::string("setContext: the ESX host demo-esx1 (initiator ") + kHostWwn + ")", r)) rc = 1;
    else if (r.status == 200) {
        esx = made.esx = element_text(r.body, "sessionId");
        std::printf("<- session %s\n", esx.c_str());
    }
    // The same id serves as the endpoint's unique identifier and as its LUN id; the unbind request
    // names the endpoint by that LUN id again.
    const std::string pe = std::string("<d:uniqueIdentifier>") + kPeId +
                           "</d:uniqueIdentifier><w:inBandBindCapability>None</w:inBandBindCapability><w:inBandId><w:lunId>" +
                           kPeId + "</w:lunId><w:protocolEndpointType>SCSI</w:protocolEndpointType></w:inBandId>";
    r = c.send("setPEContext", "<v:listOfHostPE>" + pe + "</v:listOfHostPE>", esx);
    if (!show(std::string("setPEContext: the host sees the protocol endpoint ") + kPeId, r)) rc = 1;
    else if (r.status == 200) std::printf("<- recorded\n");
    r = c.send("bindVirtualVolume", "<v:vvolId>" + vvol + "</v:vvolId><v:bindContext>Normal</v:bindContext>", esx);
    // Doubles as the flag that a binding exists: it stays empty after a failed call or a reply
    // without a secondary id, and the unbind step is then skipped.
    std::string secondary;
    if (!show("bindVirtualVolume " + vvol + " for the host", r)) rc = 1;
    else if (r.status == 200) {
        secondary = element_text(r.body, "vvolSecondaryId");
        // A reply with status 200 can still carry a refusal, recognised by the missing secondary
        // id. Its message is printed and rc is left as it was.
        if (secondary.empty())
            std::printf("<- not bound: %s\n", element_text(r.body, "message").c_str());
        else
            std::printf("<- bound behind %s as secondary id %s, logical size %s\n",
                        element_text(r.body, "lunId").c_str(), secondary.c_str(),
                        element_text(r.body, "vvolLogicalSize").c_str());
    }

    r = c.send("cloneVirtualVolume", "<v:vvolId>" + vvol + "</v:vvolId><v:newContainerId>" + container +
                                         "</v:newContainerId>" + metadata,
               session);
    std::string clone;
    if (!show("cloneVirtualVolume " + vvol + " into the same container", r)) rc = 1;
    else if (r.status == 200) {
        std::printf("<- %s\n", task_line(r.body).c_str());
        // The clone's id is not read from this reply: follow gets the task's id and hands the new
        // volume's id back through its last argument. An id left empty is skipped at deletion.
        if (!follow(c, session, element_text(r.body, "taskId"), &clone)) rc = 1;
        made.clone = clone;
    }

    // A snapshot takes two calls: this one reserves the id and the next one takes the snapshot
    // under it. The id is recorded in made already here, so deletion covers a snapshot that was
    // prepared but never taken.
    r = c.send("prepareToSnapshotVirtualVolume",
               "<v:vvolId>" + vvol + "</v:vvolId><v:snapType>SnapshotReadOnly</v:snapType>", session);
    std::string snapshot;
    if (!show("prepareToSnapshotVirtualVolume " + vvol, r)) rc = 1;
    else if (r.status == 200) {
        snapshot = made.snapshot = element_text(r.body, "snapshotId");
        std::printf("<- the snapshot will be %s; %s\n", snapshot.c_str(), task_line(r.body).c_str());
    }
    // Without an id from the prepare step there is nothing to take, whether the call failed or its
    // reply held none.
    if (!snapshot.empty()) {
        // vCenter names the snapshot's own metadata beside the id it was given.
        std::string snapMetadata;
        // Each pair gets its own w:metadata element here, inside the snapshotInfo structure that
        // also carries the id.
        for (const auto &kv : {std::pair<const char *, const char *>{"VMW_VVolName", "demo vm snapshot"},
                               {"VMW_VVolType", "Data"}, {"VMW_VmID", "vm-demo-1"}})
            snapMetadata += std::string("<w:metadata><d:parameterName>") + kv.first + "</d:parameterName><d:parameterValue>" +
                            kv.second + "</d:parameterValue></w:metadata>";
        // The prepared id goes in twice, as the structure's uniqueIdentifier and as its vvolId;
        // the source volume is not named, since the prepare step already tied it to this id.
        r = c.send("snapshotVirtualVolume", "<v:snapshotInfo><d:uniqueIdentifier>" + snapshot + "</d:uniqueIdentifier>" +
                                                snapMetadata + "<w:vvolId>" + snapshot +
                                                "</w:vvolId></v:snapshotInfo><v:timeoutMS>30000</v:timeoutMS>",
                   session);
        // Success needs more than status 200, because a refusal comes back as an error result
        // inside a normal reply. The search leaves out the opening bracket so that a namespace
        // prefix does not matter: "<ns1:errorResult>" matches too. A refusal here sets rc.
        if (!show("snapshotVirtualVolume " + snapshot + " with its metadata", r)) rc = 1;
        else if (r.status == 200 && r.body.find("errorResult>") == std::string::npos)
            std::printf("<- %s taken\n", element_text(r.body, "uniqueId").c_str());
        else if (r.status == 200) {
            std::printf("<- %s refused: %s\n", element_text(r.body, "uniqueId").c_str(),
                        element_text(r.body, "message").c_str());
            rc = 1;
        }
    }

    // The handle has to repeat what the binding produced: the volume, the endpoint's LUN id and
    // the secondary id. It is sent under the host's session, which also made the binding, and
    // before delete_vvols gets to the volume.
    if (!secondary.empty()) {
        r = c.send("unbindVirtualVolume", std::string("<v:vvolHandle><d:uniqueIdentifier>") + vvol +
                                              "</d:uniqueIdentifier><w:peInBandId><w:lunId>" + kPeId +
                                              "</w:lunId><w:protocolEndpointType>SCSI</w:protocolEndpointType>"
                                              "</w:peInBandId><w:vvolSecondaryId>" + secondary +
                                              "</w:vvolSecondaryId></v:vvolHandle><v:unbindContext>Normal"
                                              "</v:unbindContext>",
                   esx);
        if (!show("unbindVirtualVolume " + vvol + " from the host", r)) rc = 1;
        else if (r.status == 200)
            std::printf("<- %s %s\n", element_text(r.body, "uniqueId").c_str(),
                        r.body.find("errorResult>") == std::string::npos ? "unbound" : "refused");
    }
    return rc;
}

// Can be called after a drive_vvols that stopped early, since ids never filled in are skipped. One
// failed deletion sets rc without keeping the others from being tried.
int delete_vvols(DemoClient &c, const std::string &session, const DemoVvols &made) {
    int rc = 0;
    Reply r;
    // The snapshot and the clone go before the volume they were made from.
    for (const std::string &id : {made.snapshot, made.clone, made.vvol}) {
        if (id.empty()) continue;
        r = c.send("deleteVirtualVolume", "<v:vvolId>" + id + "</v:vvolId>", session);
        if (!show("deleteVirtualVolume " + id, r)) rc = 1;
        else if (r.status == 200) std::printf("<- deleted\n");
    }
    // Asked last, so that the count includes tasks the deletions may have left. It is the number
    // of taskId elements in the reply, zero when there are none, and does not affect rc.
    r = c.send("getCurrentTask", std::string("<v:arrayId>") + kArrayUid + "</v:arrayId>", session);
    if (!show("getCurrentTask: the tasks still running", r)) rc = 1;
    else if (r.status == 200) std::printf("<- %zu running\n", element_texts(r.body, "taskId").size());
    return rc;
}

