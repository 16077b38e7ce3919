/*
 * Checks that a freshly built processor exposes exactly 379 parameters.
 */
#include "tests/support/ProcessorHarness.h"
#include <gtest/gtest.h>
TEST (Smoke, Builds) { ProcessorHarness h; EXPECT_EQ (h.processor->getParameters().size(), 379); }
