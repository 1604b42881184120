// Edges, frame controls, tabbed text and the ellipses of DrawText that shorten a path
// and write it back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gdi/Gdi.h"

namespace {

// Checks the drawing calls by the pixels they leave, the values they return and the text they
// write back. Each test draws on its own white 120 x 60 bitmap, reads colours back from it and
// measures strings in the same DC, so that the widths belong to the font being drawn. The members
// are initialised in the order they are declared: the DC and the bitmap must exist before one is
// selected into the other. On the way out the old bitmap is selected again before anything is
// deleted.
struct TScratch {
  HDC DC = CreateCompatibleDC(nullptr);
  HBITMAP Bmp = CreateBitmap(120, 60, 1, 32, nullptr);
  HGDIOBJ Old = SelectObject(DC, Bmp);
  TScratch() {
    PatBlt(DC, 0, 0, 120, 60, WHITENESS);
    SelectObject(DC, GetStockObject(DEFAULT_GUI_FONT));
  }
  ~TScratch() {
    SelectObject(DC, Old);
    DeleteObject(Bmp);
    DeleteDC(DC);
  }
  COLORREF At(int X, int Y) { return GetPixel(DC, X, Y); }
  int32_t Width(const std::string& Text) {
    SIZE s{};
    GetTextExtentPoint32(DC, Text.c_str(), int32_t(Text.size()), &s);
    return s.cx;
  }
};

TEST(GdiFramesTest, EdgesDrawTheirRingsAndAdjustTheRectangle) {
  struct TCase {
    UINT Edge, Flags;
    int Outer, OuterDark, Inner;
  };
  for (TCase c : {TCase{EDGE_RAISED, 0, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT},
                  TCase{EDGE_SUNKEN, 0, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW},
                  TCase{EDGE_RAISED, BF_SOFT, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT}}) {
    TScratch s;
    // The right and bottom edges are exclusive, so the outer ring lies at 10 and 29 and the inner
    // one at 11 and 28. BF_ADJUST then takes two pixels off each side, which leaves 12 to 28.
    RECT r{10, 10, 30, 30};
    DrawEdge(s.DC, &r, c.Edge, BF_RECT | BF_MIDDLE | BF_ADJUST | c.Flags);
    EXPECT_EQ(s.At(10, 20), GetSysColor(c.Outer));
    EXPECT_EQ(s.At(29, 20), GetSysColor(c.OuterDark));
    EXPECT_EQ(s.At(29, 10), GetSysColor(c.OuterDark)) << "the dark ring owns the top-right corner";
    EXPECT_EQ(s.At(11, 20), GetSysColor(c.Inner));
    EXPECT_EQ(s.At(20, 20), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(r, (RECT{12, 12, 28, 28}));
  }
  TScratch s;
  RECT only{40, 10, 60, 30};
  DrawEdge(s.DC, &only, EDGE_RAISED, BF_BOTTOM);
  EXPECT_EQ(s.At(50, 10), RGB(255, 255, 255)) << "only the side asked for";
  EXPECT_EQ(s.At(50, 29), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_FALSE(DrawEdge(s.DC, nullptr, EDGE_RAISED, BF_RECT));
}

TEST(GdiFramesTest, FrameControlsDrawArrowsAndMarks) {
  TScratch s;
  RECT arrow{0, 0, 16, 16};
  EXPECT_TRUE(DrawFrameControl(s.DC, &arrow, DFC_SCROLL, DFCS_SCROLLCOMBOBOX));
  EXPECT_EQ(s.At(7, 7), GetSysColor(COLOR_BTNTEXT)) << "the down arrow's middle";
  EXPECT_EQ(s.At(7, 4), GetSysColor(COLOR_BTNFACE));
  RECT check{20, 0, 33, 13};
  DrawFrameControl(s.DC, &check, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  // Counts only the inside of the 13 x 13 box, leaving out two pixels of border on every side, so
  // that the edge cannot pass for the mark.
  int ink = 0;
  for (int y = 2; y < 11; ++y)
    for (int x = 22; x < 31; ++x) ink += s.At(x, y) == GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_GT(ink, 8);
  RECT radio{40, 0, 52, 12};
  DrawFrameControl(s.DC, &radio, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
  EXPECT_EQ(s.At(45, 5), GetSysColor(COLOR_WINDOWTEXT)) << "the dot";
  EXPECT_EQ(s.At(40, 0), RGB(255, 255, 255)) << "outside the circle";
  EXPECT_FALSE(DrawFrameControl(s.DC, &radio, DFC_CAPTION, 0));
}

TEST(GdiFramesTest, TabbedTextAdvancesToTheStops) {
  TScratch s;
  // The text starts at 0, so "b" begins at 40 and "c" at 80, and the extent's low word is 80 plus
  // the width of "c". The second call passes a count of 1 and uses the first stop alone.
  int32_t stops[] = {40, 80};
  LONG extent = TabbedTextOut(s.DC, 0, 0, "a\tb\tc", 5, 2, stops, 0);
  EXPECT_EQ(LOWORD(extent), 80 + s.Width("c"));
  extent = TabbedTextOut(s.DC, 0, 20, "a\tb", 3, 1, stops, 0);
  EXPECT_EQ(LOWORD(extent), 40 + s.Width("b")) << "one stop: every 40 pixels";
  EXPECT_EQ(TabbedTextOut(s.DC, 0, 0, nullptr, 3, 0, nullptr, 0), 0);
}

TEST(GdiFramesTest, APathLosesItsMiddleAndTheShortenedTextComesBack) {
  TScratch s;
  // An array, not a pointer to a literal, because DT_MODIFYSTRING writes the shortened text into
  // it.
  char path[] = "/home/user/music/a very long folder of albums/track.mp3";
  RECT r{0, 0, 110, 20};
  DrawText(s.DC, path, -1, &r, DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
  std::string shown = path;
  EXPECT_NE(shown.find("..."), std::string::npos);
  // The last part of the path, ten characters with its slash, must survive whole; the dots replace
  // what stands before it.
  EXPECT_EQ(shown.substr(shown.size() - 10), "/track.mp3");
  EXPECT_EQ(shown.substr(0, 2), "/h");
  EXPECT_LE(s.Width(shown), 110);
  // Without DT_MODIFYSTRING the text stays as it was.
  char kept[] = "/home/user/music/a very long folder of albums/track.mp3";
  DrawText(s.DC, kept, -1, &r, DT_SINGLELINE | DT_PATH_ELLIPSIS);
  EXPECT_STREQ(kept, "/home/user/music/a very long folder of albums/track.mp3");
  // A name too long for the rectangle is cut at its end; a character is never split.
  char name[] = "/x/\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4";
  RECT narrow{0, 0, 30, 20};
  // Each letter here is the two bytes C3 A4, so a cut has to fall between pairs, or a lone C3
  // would stand before the dots.
  DrawText(s.DC, name, -1, &narrow, DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
  std::string cut = name;
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_LE(s.Width(cut), 30);
  for (size_t i = 0; i < cut.size(); ++i)
    if (uint8_t(cut[i]) == 0xC3) {
      EXPECT_LT(i + 1, cut.size()) << "a lead byte without its follower";
    }
  // End ellipsis written back; a text that fits is left alone.
  char end[] = "a sentence far too long for the box";
  RECT box{0, 0, 60, 20};
  DrawText(s.DC, end, -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_EQ(std::string(end).substr(std::strlen(end) - 3), "...");
  // Three bytes with the terminator, so there is no room for dots: a text that fits must not be
  // touched.
  char fits[] = "ok";
  DrawText(s.DC, fits, -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_STREQ(fits, "ok");
}

}  // namespace
