// The task counter as start-up leaves it (alone in its binary, so no other test has drawn a number),
// and the task store under request threads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vasa_task/vasa_task_container.h"
#include "vasa_task/vasa_task_id.h"

namespace {

std::string array_id() { return "1234"; }

TEST(TaskCounter, PhantomAndProviderIdsShareOneCounterFromOne) {
    vasa_task_set_array_id_source(array_id);
    std::string phantom, provider;
    VasaTaskID::getInstance()->createPhantomTaskId(phantom);
    VasaTaskID::getInstance()->createVasaTaskId(provider);
    EXPECT_EQ(phantom, "1234:ph:1");
    EXPECT_EQ(provider, "1234:vp:2");
    // Array ids take no number from the counter.
    std::string os;
    VasaTaskID::getInstance()->createArrayTaskId(-7, os);
    EXPECT_EQ(os, "1234:os:-7");
    VasaTaskID::getInstance()->createPhantomTaskId(phantom);
    EXPECT_EQ(phantom, "1234:ph:3");
}

TEST(TaskCounter, ConcurrentIdsAreAllDistinct) {
    vasa_task_set_array_id_source(array_id);
    ASSERT_NE(VasaTaskID::getInstance(), nullptr);  // as start-up makes it, before any request
    const int kThreads = 8, kEach = 500;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string id;
                if (i % 2) VasaTaskID::getInstance()->createVasaTaskId(id);
                else VasaTaskID::getInstance()->createPhantomTaskId(id);
                made[t].push_back(id.substr(id.rfind(':') + 1));
            }
        });
    }
    for (std::thread &t : threads) t.join();
    std::set<std::string> numbers;
    for (const auto &list : made) numbers.insert(list.begin(), list.end());
    EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads * kEach));
}

// Tasks of eight clients stored, run, finished and removed at once: afterwards the store is empty
// and takes exactly its limit (2000 by default) again.
TEST(TaskStore, ConcurrentClientsLeaveTheCountsRight) {
    VasaTaskContainer *store = VasaTaskContainer::getInstance();  // as start-up makes it
    const int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([store, t] {
            const std::string uuid = "client-" + std::to_string(t);
            for (int i = 0; i < kEach; ++i) {
                const std::string id = "1234:vp:" + std::to_string(t * kEach + i);
                EXPECT_TRUE(store->createTaskInfo(uuid, VasaTaskInfo(id, "work", 0, true, true)));
                EXPECT_TRUE(store->setTaskState(uuid, id, TASK_RUNNING));
                TaskVector running;
                EXPECT_TRUE(store->getCurrentVasaTask(uuid, running));
                if (i % 2) {
                    EXPECT_TRUE(store->setTaskState(uuid, id, TASK_SUCCESS));
                    EXPECT_TRUE(store->removeTask(uuid, id));
                } else {
                    EXPECT_TRUE(store->cancelVasaTask(uuid, id, true));
                }
            }
        });
    }
    for (std::thread &t : threads) t.join();
    TaskVector left;
    ASSERT_TRUE(store->getCurrentVasaTask("any", left));
    EXPECT_TRUE(left.empty());
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(store->createTaskInfo("c", VasaTaskInfo("t" + std::to_string(i), "w")));
    EXPECT_FALSE(store->createTaskInfo("c", VasaTaskInfo("t2000", "w")));
    store->cleanTasks();
}

}  // namespace
