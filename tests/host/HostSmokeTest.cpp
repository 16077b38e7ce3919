/*
 * A test that always passes, showing the host test binary runs.
 */
#include <gtest/gtest.h>
TEST (HostSmoke, Runs) { SUCCEED(); }
