// Test entry: one application object for every test, offscreen unless a
// display was asked for. The program's tests start with its resources, as
// the program does.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

#ifdef MORVEX_PROGRAM_RESOURCES
#include "morvex.h"
#else
#include "platform/platform.h"
#endif

namespace {

// Qt wants a private runtime directory (mode 0700); a run outside a desktop
// session (CI, ssh, a container) gets one of its own for the run.
char szRuntimeDir[] = "/tmp/morvex-test-run-XXXXXX";
pid_t pidOwner = 0;

void RemoveRuntimeDir() {
    if (getpid() != pidOwner) return;  // a forked child that ends with exit()
    std::error_code ignored;
    std::filesystem::remove_all(szRuntimeDir, ignored);
}

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!getenv("XDG_RUNTIME_DIR") && mkdtemp(szRuntimeDir)) {
        setenv("XDG_RUNTIME_DIR", szRuntimeDir, 1);
        pidOwner = getpid();
        atexit(RemoveRuntimeDir);
    }
#ifdef MORVEX_PROGRAM_RESOURCES
    WinSetResources(&resProgram);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
