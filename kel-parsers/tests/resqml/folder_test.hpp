// Tests that write their files into a folder of their own, removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "kel_testing/temporary_directory.hpp"

namespace kel_parsers::resqml::test {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kel_testing::TemporaryDirectory::create("resqml-test");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
  }
  std::optional<kel_testing::TemporaryDirectory> folder_;
};

}  // namespace kel_parsers::resqml::test
