// The built-in capability list: its first use of the process comes from many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "vasa_storage_discovery/vasa_storage_capability.h"

namespace {

// The list is built on first use, so this test needs a process in which nothing has touched the
// class yet. It has to run ahead of the other test here.
TEST(StorageCapability, FirstUseFromManyThreadsBuildsOneList) {
    ASSERT_EQ(QorCapability::getCount(), 0u) << "nothing has made a capability yet";
    const int kThreads = 32;
    // ready counts the threads waiting at the gate and go opens it for them together. Without the
    // gate the first thread could finish the list before the last one had started.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Sized in advance and written by index, so the threads share no element and need no lock.
    std::vector<size_t> seen(kThreads, 0);
    std::vector<std::string> firsts(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value, because the loop changes it while the threads are starting.
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            // Half of them make a capability (a LUN record does), half ask for the list.
            if (i % 2) QorCapability made;
            const std::vector<QorCapability> *list = QorCapability::getCapabilityList();
            seen[i] = list->size();
            firsts[i] = list->empty() ? "" : list->front().getVasaCap().uniqueId;
        });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    go = true;
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], 96u) << i;
        EXPECT_EQ(firsts[i], "ThinVCpyMxR6NoRC") << i;
    }
    // The 16 capabilities made by the odd threads must not be counted, and the list must not have
    // been filled twice.
    EXPECT_EQ(QorCapability::getCount(), 96u);
}

TEST(StorageCapability, ListOrderNamesAndDetails) {
    const std::vector<QorCapability> &list = *QorCapability::getCapabilityList();
    ASSERT_EQ(list.size(), 96u);
    const Vasa_StorageCapability first = list.front().getVasaCap();
    EXPECT_EQ(first.uniqueId, "ThinVCpyMxR6NoRC");
    EXPECT_EQ(first.getCapName(), "ThinVCpyMxR6NoRC");
    // The remote copy part comes last and is empty for NoRC, which leaves the trailing comma and
    // space.
    EXPECT_EQ(first.getCapDetail(), "Thin Provisioned, Virtual Copy, Mixed Drive, RAID6, ");
    EXPECT_EQ(list[1].getVasaCap().getCapDetail(),
              "Thin Provisioned, Virtual Copy, Mixed Drive, RAID6, Remote Protected");
    EXPECT_EQ(list.back().getVasaCap().uniqueId, "FullBaseFCR0RC");
    // Indexes 0, 32 and 64 begin the groups ThinVCpy, ThinBase and FullBase: 3 * 32 = 96.
    EXPECT_EQ(list[32].getVasaCap().uniqueId, "ThinBaseMxR6NoRC");
    EXPECT_EQ(list[64].getVasaCap().uniqueId, "FullBaseMxR6NoRC");

    std::vector<std::string> names;
    for (const QorCapability &cap : list) {
        const std::string name = cap.getVasaCap().getCapName();
        names.push_back(name);
        EXPECT_EQ(name.find("PCpy"), std::string::npos) << name;
        EXPECT_NE(cap.getVvType(), VV_TYPE_PHYSICAL_COPY);
        EXPECT_FALSE(cap.getProvType() == PROV_TYPE_FULL && cap.getVvType() == VV_TYPE_VIRTUAL_COPY) << name;
        // The name is the dimensions' codes, in order.
        std::string codes;
        // The enum values index CAPABILITY_LIST, so the two must keep the same order. The first
        // entry reads Thin + VCpy + Mx + R6 + NoRC.
        for (QorCapbilityType d : {cap.getProvType(), cap.getVvType(), cap.getDriveType(), cap.getRaidType(),
                                   cap.getRemoteCopyType()})
            codes += CAPABILITY_LIST[d].code;
        EXPECT_EQ(codes, name);
        EXPECT_EQ(cap.getVasaCap().uniqueId, name);
    }
    // unique drops adjacent duplicates, so the names are sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "all distinct";

    // A capability made on its own is unknown in every dimension and leaves the list as it is.
    QorCapability blank;
    EXPECT_EQ(blank.getProvType(), PROV_TYPE_UNKNOWN);
    EXPECT_EQ(blank.getVvType(), VV_TYPE_UNKNOWN);
    EXPECT_EQ(blank.getDriveType(), DRIVE_UNKNOWN);
    EXPECT_EQ(blank.getRaidType(), RAID_UNKNOWN);
    EXPECT_EQ(blank.getRemoteCopyType(), REMOTE_COPY_UNKNOWN);
    EXPECT_TRUE(blank.getVasaCap().uniqueId.empty());
    EXPECT_EQ(QorCapability::getCount(), 96u);
}

}  // namespace
