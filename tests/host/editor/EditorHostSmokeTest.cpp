/*
 * An empty test that passes, so the editor test binary runs.
 */
#include <gtest/gtest.h>
TEST (EditorHostSmoke, Nothing) {}
