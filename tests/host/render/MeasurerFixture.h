// A test fixture that shares one pango measurer across a suite; making one loads fonts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/render/PangoTextMeasurer.h"

namespace zelto::render::testing {

class WithMeasurer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    measurer_ = PangoTextMeasurer::create(&error).release();
    ASSERT_NE(measurer_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete measurer_;
    measurer_ = nullptr;
  }

  static inline PangoTextMeasurer* measurer_ = nullptr;
};

}  // namespace zelto::render::testing
