// The first mappings of a process, on many threads at once, fill the array-error table once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vasa_vvol/vasa_array_error.h"

namespace {

// Sixteen threads wait at a gate and then map two kinds of array error at the same moment, while
// the table is still empty. The faults and the final row count show whether the fill was complete
// and single.
TEST(ArrayErrorFill, ManyFirstMappingsFillTheTableOnce) {
    // This holds only if no earlier test in the same process has mapped an error.
    ASSERT_TRUE(vasa_api_errors().empty());
    generateFaultForOSError(VASA_UNDEFINED, "x");
    ASSERT_TRUE(vasa_api_errors().empty()) << "an undefined kind never fills it";

    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            VASA_QorApiEnum kind = i % 2 ? VASA_CANCELTASK_CANCELTASK : VASA_DELETEVV_REMOVEVV;
            Vasa_VASAFault f = generateFaultForOSError(
                kind, i % 2 ? "Task 3 is not active" : "v has snapshot children which must be removed first.");
            if (f.getFaultId() != (i % 2 ? NOT_CANCELLABLE : RESOURCE_IN_USE)) wrong.fetch_add(1);
        });
    }
    while (ready.load() < 16) std::this_thread::yield();
    // Opened only after all 16 threads have reported in, so that their first mappings overlap.
    go = true;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(vasa_api_errors().size(), 41u);
}

}  // namespace
