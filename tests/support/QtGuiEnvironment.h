#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace lumvane::testing {

// The application Qt Quick needs, made before the tests and gone before static destruction (Qt
// Quick's theme must not outlive it). A test file registers it once:
//   const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);
template <typename Application>
class QtApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { application_ = std::make_unique<Application>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[14] = "lumvane-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> application_;
};

using QtGuiEnvironment = QtApplicationEnvironment<QGuiApplication>;

}  // namespace lumvane::testing
