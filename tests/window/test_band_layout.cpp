#include <gtest/gtest.h>

#include "qadj/window/band_layout.h"

using namespace qadj::window;

// The designed and a larger client area: LayoutTest places the form's controls.
TEST(BandLayout, AnAreaTooSmallLeavesThePanelsEmpty) {
  const BandRects small = layoutBands(QSize(300, 90), 369);
  EXPECT_EQ(small.product.height(), 0);
  EXPECT_EQ(small.detail.width(), 0);
}

TEST(BandLayout, SplitterClampsAndCollapses) {
  // Maximum leaves 30 pixels of the client width for the detail panel.
  EXPECT_EQ(clampSplitterWidth(200, 770), 200);
  EXPECT_EQ(clampSplitterWidth(760, 770), 737);
  EXPECT_EQ(clampSplitterWidth(31, 770), 31);
  // At or below 30 the product panel snaps shut.
  EXPECT_EQ(clampSplitterWidth(30, 770), 0);
  EXPECT_EQ(clampSplitterWidth(-40, 770), 0);
}

TEST(BandLayout, TheDesignedPlaceMovesWhollyOntoTheScreen) {
  const QRect designed(QPoint(183, 110), QSize(778, 480));
  const QRect screen(0, 0, 1600, 1200);
  EXPECT_EQ(fitOnScreen(designed, screen), QPoint(183, 110));
  // Scale factor 2 on the same screen: 800 × 600 of room.
  EXPECT_EQ(fitOnScreen(designed, QRect(0, 0, 800, 600)), QPoint(22, 110));
  // A second screen to the right, a panel at its top.
  EXPECT_EQ(fitOnScreen(designed, QRect(1600, 30, 1024, 738)), QPoint(1600, 110));
  // Larger than the screen: its caption bar stays on it.
  EXPECT_EQ(fitOnScreen(designed, QRect(0, 0, 640, 400)), QPoint(0, 0));
}
