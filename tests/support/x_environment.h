// The private X server of a test program, as a GoogleTest environment: started before the
// tests, ended after them, with DISPLAY set to it.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/x_server.h"

namespace testing_support {

// The test program's one X server; its why_not says why there is none.
inline XServer& x_server() {
    static XServer server;
    return server;
}

class XEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        x_server() = start_x_server();
        if (!x_server().display.empty()) ::setenv("DISPLAY", x_server().display.c_str(), 1);
    }
    void TearDown() override { stop_x_server(x_server()); }
};

}  // namespace testing_support
