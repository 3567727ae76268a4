/*
 * Builds the inputs for the skeleton tests and takes the output apart. A request tree can come
 * from a binding sample, invoke() names the operation in a message context and passes both through
 * the skeleton's ops table, and texts_of() and local_name() read elements of a reply. SkeletonTest
 * holds one skeleton per test, made in SetUp and given back in TearDown. Its calls share one env,
 * so a following on_fault() finds the error state that invoke() left there.
 */
#include "skel_fixture.h"

#include <cstring>

namespace skeltest {

// Position counts as well as content, since a row's index is its place in the dispatch order. Four
// rows take no input: queryCACertificateRevocationLists, requestCSR, queryCatalog and
// queryCACertificates. The explicit 74 makes a surplus row a compile error, while a missing one
// would leave a zeroed row with a null name at the end.
const OperationRow kOperations[74] = {
    {"queryUniqueIdentifiersForFileSystems", true, 'R'},
    {"activateProviderEx", true, 'R'},
    {"queryAssociatedStatisticsManifestForArray", true, 'R'},
    {"queryDefaultProfileForStorageContainer", true, 'B'},
    {"copyDiffsToVirtualVolume", true, 'R'},
    {"prepareToSnapshotVirtualVolume", true, 'B'},
    {"queryCapabilityProfile", true, 'B'},
    {"prepareForBindingChange", true, 'B'},
    {"resizeVirtualVolume", true, 'R'},
    {"setStatisticsContext", true, 'S'},
    {"refreshCACertificatesAndCRLs", true, 'S'},
    {"queryCapabilityProfileForResource", true, 'R'},
    {"queryAssociatedLunsForPort", true, 'R'},
    {"cancelTask", true, 'S'},
    {"unsharedChunksVirtualVolume", true, 'R'},
    {"queryCapabilityMetadata", true, 'B'},
    {"queryAssociatedCapabilityForFileSystem", true, 'R'},
    {"unregisterVASACertificate", true, 'S'},
    {"queryProtocolEndpointForArray", true, 'R'},
    {"setPEContext", true, 'S'},
    {"queryAssociatedCapabilityForLun", true, 'R'},
    {"queryVirtualVolume", true, 'R'},
    {"queryBackingStoragePools", true, 'R'},
    {"queryProtocolEndpoint", true, 'R'},
    {"getEvents", true, 'R'},
    {"queryUniqueIdentifiersForEntity", true, 'R'},
    {"bindingChangeComplete", true, 'B'},
    {"queryCACertificateRevocationLists", false, 'R'},
    {"queryDRSMigrationCapabilityForPerformance", true, 'R'},
    {"queryStorageProcessors", true, 'R'},
    {"queryAssociatedProcessorsForArray", true, 'R'},
    {"queryAssociatedPortsForProcessor", true, 'R'},
    {"spaceStatsForVirtualVolume", true, 'R'},
    {"queryStorageLuns", true, 'R'},
    {"queryStorageContainer", true, 'R'},
    {"requestCSR", false, 'R'},
    {"snapshotVirtualVolume", true, 'B'},
    {"createVirtualVolume", true, 'B'},
    {"queryVirtualVolumeInfo", true, 'R'},
    {"getCurrentTask", true, 'B'},
    {"queryStorageCapabilities", true, 'R'},
    {"allocatedBitmapVirtualVolume", true, 'R'},
    {"registerCACertificatesAndCRLs", true, 'R'},
    {"activateProvider", true, 'S'},
    {"updateVirtualVolumeMetaData", true, 'S'},
    {"cloneVirtualVolume", true, 'B'},
    {"queryCatalog", false, 'R'},
    {"updateStorageProfileForVirtualVolume", true, 'R'},
    {"registerVASACertificate", true, 'R'},
    {"unbindVirtualVolume", true, 'B'},
    {"queryCACertificates", false, 'R'},
    {"queryUniqueIdentifiersForLuns", true, 'R'},
    {"setContext", true, 'R'},
    {"queryStorageFileSystems", true, 'R'},
    {"revertVirtualVolume", true, 'R'},
    {"setStorageContainerContext", true, 'R'},
    {"fastCloneVirtualVolume", true, 'B'},
    {"queryDrsMigrationCapabilityForPerformanceEx", true, 'R'},
    {"spaceStatsForStorageContainer", true, 'R'},
    {"registerCASignedProviderCertificate", true, 'S'},
    {"unbindAllVirtualVolumesFromHost", true, 'S'},
    {"deleteVirtualVolume", true, 'S'},
    {"getAlarms", true, 'R'},
    {"queryStorageContainerForArray", true, 'R'},
    {"queryStoragePorts", true, 'R'},
    {"queryComplianceResult", true, 'R'},
    {"unbindVirtualVolumeFromAllHost", true, 'B'},
    {"unsharedBitmapVirtualVolume", true, 'R'},
    {"bindVirtualVolume", true, 'B'},
    {"queryAssociatedStatisticsForEntity", true, 'R'},
    {"queryArrays", true, 'R'},
    {"cancelBindingChange", true, 'B'},
    {"getNumberOfEntities", true, 'R'},
    {"getTaskUpdate", true, 'B'},
};

axis2_msg_ctx_t *context_for(const axutil_env_t *env, const char *op) {
    axis2_msg_ctx_t *ctx = axis2_msg_ctx_create(env);
    if (op) axis2_msg_ctx_set_op_qname(ctx, env, op, ADB_NS_VASA_MSG);
    return ctx;
}

axiom_node_t *request_for(const axutil_env_t *env, const std::string &op) {
    const adb_sample_entry_t *e = entry_by_cname(op);
    if (!e) return nullptr;
    // The sample object is only a means to the tree, so it is freed as soon as it has been
    // serialized. An unknown operation or a sample that cannot be made gives nullptr.
    void *object = e->sample(env, 0);
    axiom_node_t *node = object ? e->serialize(object, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr) : nullptr;
    if (object) e->free_fn(object, env);
    return node;
}

// Walks depth first and adds a match before its descendants, which yields document order. The
// start node itself is not compared: if a holds b and then an x with text 2, and b holds an x with
// text 1, asking a for "x" gives 1, 2, and asking it for "a" gives nothing.
std::vector<std::string> texts_of(const axutil_env_t *env, axiom_node_t *node, const std::string &name) {
    std::vector<std::string> out;
    for (axiom_node_t *c = axiom_node_get_first_child(node, env); c; c = axiom_node_get_next_sibling(c, env)) {
        if (axiom_node_get_node_type(c, env) != AXIOM_ELEMENT) continue;
        auto *el = static_cast<axiom_element_t *>(axiom_node_get_data_element(c, env));
        if (name == axiom_element_get_localname(el, env)) {
            const char *t = axiom_element_get_text(el, env, c);
            // A match without text still adds an empty string, so the size of the result is the
            // number of matching elements.
            out.push_back(t ? t : "");
        }
        for (const std::string &t : texts_of(env, c, name)) out.push_back(t);
    }
    return out;
}

std::string local_name(const axutil_env_t *env, axiom_node_t *node) {
    if (!node || axiom_node_get_node_type(node, env) != AXIOM_ELEMENT) return "";
    return axiom_element_get_localname(static_cast<axiom_element_t *>(axiom_node_get_data_element(node, env)), env);
}

// A failed ASSERT here makes gtest skip the test body, so no test calls through a skeleton that
// was not made.
void SkeletonTest::SetUp() { ASSERT_EQ(axis2_get_instance(&skel, env), 1); }

void SkeletonTest::TearDown() { EXPECT_EQ(axis2_remove_instance(skel, env), 1); }

axiom_node_t *SkeletonTest::invoke(const char *op, axiom_node_t *content, int number, bool busy) {
    axutil_error_reset(env->error);
    // Written after the reset, so that this number is what the skeleton finds on entry. Clearing
    // the log as well leaves t.log with only what this call writes.
    env->error->error_number = number;
    t.log.clear();
    axis2_msg_ctx_t *ctx = context_for(env, op);
    axis2_msg_ctx_set_service_busy(ctx, env, busy);
    axiom_node_t *node = skel->ops->invoke(skel, env, content, ctx);
    axis2_msg_ctx_free(ctx, env);
    return node;
}

// Resets nothing first, unlike invoke(), so it works on the error the previous call or the test
// itself left in env.
axiom_node_t *SkeletonTest::on_fault() { return skel->ops->on_fault(skel, env, nullptr); }

}  // namespace skeltest
