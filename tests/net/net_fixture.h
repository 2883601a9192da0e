#pragma once

#include <gtest/gtest.h>

#include "net/cookie_store.h"
#include "net/http_exchange.h"
#include "net/network_settings.h"
#include "tests/support/temp_dir.h"

namespace shelf {

/// Every network test starts from the default settings and an empty cookie store kept in its
/// own temporary folder, and leaves them that way.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_network_settings(NetworkSettings{});
        install_system_cookie_file(dir_ / "cookies.txt");
    }
    void TearDown() override {
        // Idle connections kept for reuse would make the test's servers wait when stopping.
        release_thread_connections();
        install_network_settings(NetworkSettings{});
        install_system_cookie_file({});
    }

    shelf::testing::TempDir dir_;
};

}  // namespace shelf
