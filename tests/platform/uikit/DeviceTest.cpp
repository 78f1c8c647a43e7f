// The device stand-in's system version and vendor identifier.

#include <gtest/gtest.h>

#include "platform/uikit/Device.h"

namespace {

TEST(DeviceTest, SystemVersionAndVendorIdentifierAreSettableAndReset) {
  auto& device = ui::Device::current();
  // The device is one shared object, so values left by an earlier test must be cleared before the
  // default is checked.
  device.reset();
  EXPECT_EQ(device.systemVersion(), "9.3");
  device.setSystemVersion("8.4");
  EXPECT_EQ(device.systemVersion(), "8.4");

  const std::string vendor = device.identifierForVendor();
  EXPECT_EQ(vendor.size(), 36u);
  EXPECT_EQ(device.identifierForVendor(), vendor);  // one per process run
  device.setIdentifierForVendor("");
  EXPECT_EQ(device.identifierForVendor(), "");

  device.reset();
  EXPECT_EQ(device.systemVersion(), "9.3");
  // A reset makes a fresh identifier instead of bringing back the first, so code must not expect
  // it to survive one.
  EXPECT_NE(device.identifierForVendor(), vendor);
  EXPECT_EQ(device.identifierForVendor().size(), 36u);
}

}  // namespace
