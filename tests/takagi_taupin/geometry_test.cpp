#include "takagi_taupin/geometry.h"

#include <gtest/gtest.h>

#include <numbers>

namespace takagi_taupin {
namespace {

constexpr double deg = std::numbers::pi / 180.0;

TEST(Geometry, FollowsTheSignsOfTheDirectionCosines) {
  struct Case {
    double alpha_deg, theta_deg;
    std::optional<Geometry> expected;
  };
  const Case cases[] = {
      {90.0, 10.0, Geometry::laue},    {15.0, 10.0, Geometry::laue},   {164.0, 10.0, Geometry::laue},
      {180.0, 10.0, Geometry::bragg},  {175.0, 10.0, Geometry::bragg}, {185.0, 10.0, Geometry::bragg},
      {-175.0, 10.0, Geometry::bragg},  // the same cut a turn away
      {5.0, 10.0, std::nullopt},        // the incident beam meets the back of the entrance surface
      {195.0, 10.0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(geometry_at(c.alpha_deg * deg, c.theta_deg * deg), c.expected) << c.alpha_deg << " " << c.theta_deg;
  EXPECT_EQ(geometry_name(Geometry::laue), "Laue");
  EXPECT_EQ(geometry_name(Geometry::bragg), "Bragg");
}

}  // namespace
}  // namespace takagi_taupin
