#pragma once

#include <string>

// Every test process runs with a HOME of its own, so no test reads or writes the real user's
// settings, documents or preset folder.
namespace test_environment
{
    void useTemporaryHome();
    std::string temporaryHome();
}
