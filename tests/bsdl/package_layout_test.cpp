// Package layouts from pin names: the demo parts, ball grids, and what fits no package.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "bsdl/bsdl_pin_map.h"
#include "bsdl/package_layout.h"
#include "platform/paths.h"

namespace {

TBSDLPinMap DemoPinMap(const std::string& file) {
  std::ifstream in(DemoDirectory() + file, std::ios::binary);
  return ReadBSDLPinMap(std::string(std::istreambuf_iterator<char>(in), {}));
}

TPackageLayout DemoLayout(const std::string& file) {
  const TBSDLPinMap map = DemoPinMap(file);
  return LayoutPackage(map.PinNames(), map.Package);
}

struct TPlace {
  double X, Y;
  TPinSide Side;
  bool operator==(const TPlace&) const = default;
};

TPlace At(const TPackageLayout& layout, const std::string& pin) {
  const TPinPlace* p = layout.Find(pin);
  return p == nullptr ? TPlace{-1, -1, TPinSide::None} : TPlace{p->X, p->Y, p->Side};
}

TEST(PackageLayout, TheDemoMicrocontrollerIsFourSidesOf25) {
  const TPackageLayout lqfp = DemoLayout("pl_mcu100.bsd");
  EXPECT_EQ(lqfp.Kind, TPackageKind::Quad);
  EXPECT_EQ(lqfp.PinsPerSide, 25);
  EXPECT_EQ(lqfp.Width, 27);
  EXPECT_EQ(lqfp.FirstPin, "1");
  // Counter-clockwise from the top of the left side.
  EXPECT_EQ(At(lqfp, "1"), (TPlace{0, 1, TPinSide::Left}));
  EXPECT_EQ(At(lqfp, "25"), (TPlace{0, 25, TPinSide::Left}));
  EXPECT_EQ(At(lqfp, "26"), (TPlace{1, 26, TPinSide::Bottom}));
  EXPECT_EQ(At(lqfp, "51"), (TPlace{26, 25, TPinSide::Right}));
  EXPECT_EQ(At(lqfp, "76"), (TPlace{25, 0, TPinSide::Top}));
  EXPECT_EQ(At(lqfp, "99"), (TPlace{2, 0, TPinSide::Top}));
  std::map<TPinSide, int> perSide;
  for (const TPinPlace& p : lqfp.Pins) ++perSide[p.Side];
  EXPECT_EQ(perSide[TPinSide::Left], 25);
  EXPECT_EQ(perSide[TPinSide::Bottom], 25);
  EXPECT_EQ(perSide[TPinSide::Right], 25);
  EXPECT_EQ(perSide[TPinSide::Top], 21);  // 93, 94, 95 and 100 are not bonded
}

TEST(PackageLayout, PlccCountsFromTheMiddleOfTheTopAndTssopIsDual) {
  const TPackageLayout plcc = DemoLayout("pl_cpld36.bsd");
  EXPECT_EQ(plcc.Kind, TPackageKind::Quad);
  EXPECT_EQ(plcc.PinsPerSide, 11);
  EXPECT_EQ(At(plcc, "1"), (TPlace{6, 0, TPinSide::Top}));
  EXPECT_EQ(At(plcc, "6"), (TPlace{1, 0, TPinSide::Top}));
  EXPECT_EQ(At(plcc, "7"), (TPlace{0, 1, TPinSide::Left}));
  EXPECT_EQ(At(plcc, "44"), (TPlace{7, 0, TPinSide::Top}));

  const TPackageLayout tssop = DemoLayout("pl_iox16.bsd");
  EXPECT_EQ(tssop.Kind, TPackageKind::Dual);
  EXPECT_EQ(tssop.PinsPerSide, 12);
  EXPECT_EQ(At(tssop, "1"), (TPlace{0, 1, TPinSide::Left}));
  EXPECT_EQ(At(tssop, "12"), (TPlace{0, 12, TPinSide::Left}));
  EXPECT_EQ(At(tssop, "13"), (TPlace{3, 12, TPinSide::Right}));
  EXPECT_EQ(At(tssop, "24"), (TPlace{3, 1, TPinSide::Right}));
}

TEST(PackageLayout, BallGridRowsSkipTheLettersThePackageSkips) {
  const TPackageLayout bga = LayoutPackage({"B2", "A1", "H3", "J1", "Y4", "AA10", "AB1"}, "BGA");
  EXPECT_EQ(bga.Kind, TPackageKind::Grid);
  EXPECT_EQ(bga.FirstPin, "A1");
  EXPECT_EQ(bga.PinsPerSide, 10);
  // A B C D E F G H J K L M N P R T U V W Y AA AB: I, O, Q, S, X and Z are skipped.
  ASSERT_EQ(bga.Rows.size(), 22u);
  EXPECT_EQ(bga.Rows[8], "J");
  EXPECT_EQ(bga.Rows[19], "Y");
  EXPECT_EQ(bga.Rows[20], "AA");
  EXPECT_EQ(At(bga, "J1").Y - At(bga, "H3").Y, 1);
  EXPECT_EQ(At(bga, "AA10"), (TPlace{9.5, 20.5, TPinSide::None}));
  // A package that uses one of those letters keeps it as a row.
  const TPackageLayout withI = LayoutPackage({"H1", "I1", "J1"});
  EXPECT_EQ(At(withI, "J1").Y - At(withI, "H1").Y, 2);
}

TEST(PackageLayout, WhatFitsNoPackageIsAList) {
  for (const std::vector<std::string>& pins :
       {std::vector<std::string>{"1", "A2", "3"}, {"PAD_1", "PAD_2"}, {"A1000"}, {"0", "1"}}) {
    const TPackageLayout list = LayoutPackage(pins);
    EXPECT_EQ(list.Kind, TPackageKind::List) << pins.front();
    EXPECT_EQ(list.Pins.size(), pins.size());
    EXPECT_EQ(At(list, pins.back()).Y, pins.size() - 0.5);
  }
  EXPECT_TRUE(LayoutPackage({}).Pins.empty());
  // Numbered pins without a package name: quad from 32 pins when the count divides by 4.
  EXPECT_EQ(LayoutPackage({"1", "48"}).Kind, TPackageKind::Quad);
  EXPECT_EQ(LayoutPackage({"1", "14"}).Kind, TPackageKind::Dual);
  EXPECT_EQ(LayoutPackage({"1", "14"}, "TQFP144").PinsPerSide, 36);
}

}  // namespace
