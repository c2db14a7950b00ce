// A pseudo-terminal pair for tests: the test holds the master, the code
// under test gets the slave by name or descriptor.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include <gtest/gtest.h>

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;  // "/dev/pts/7"
    Pty() {
        char buf[64];
        EXPECT_EQ(openpty(&master, &slave, buf, nullptr, nullptr), 0);
        name = buf;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    // The name as the program passes it after -p: "PTS/7".
    std::string UpperDeviceName() const {
        std::string s = name.substr(5);
        for (auto &c : s) c = (char)toupper((unsigned char)c);
        return s;
    }
};
