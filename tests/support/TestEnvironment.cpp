/*
 * Makes a new folder under TMPDIR, or /tmp when TMPDIR is unset or empty, and makes it this
 * process's HOME, keeping its path so the folder can be removed later.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace
{
    std::string& homePath()
    {
        static std::string path;
        return path;
    }
}

void test_environment::useTemporaryHome()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/quindarel-home-XXXXXX";

    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary home folder");

    homePath() = pattern;
    setenv ("HOME", pattern.c_str(), 1);
    // With these cleared, lookups that honour them cannot point outside the new HOME.
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DOCUMENTS_DIR");
}

std::string test_environment::temporaryHome() { return homePath(); }
