// What the provider logs while a piece of code runs: every level, as the copy on standard output.
#ifndef VP_TESTS_LOG_CAPTURE_H
#define VP_TESTS_LOG_CAPTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "log.h"

namespace vptest {

inline std::string logged(const std::function<void()> &fn) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "capture starts");  // the first line starts the log
    int before = __atomic_load_n(&vp_log_level, __ATOMIC_RELAXED);
    __atomic_store_n(&vp_log_level, LOG_FINEST, __ATOMIC_RELAXED);
    testing::internal::CaptureStdout();
    fn();
    std::string out = testing::internal::GetCapturedStdout();
    __atomic_store_n(&vp_log_level, before, __ATOMIC_RELAXED);
    return out;
}

}  // namespace vptest

#endif
