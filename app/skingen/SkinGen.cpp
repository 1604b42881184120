// skingen <source-root> <output-root>
// Draws the default skin's bitmap lists and the component set's bitmap resources from the
// pattern files under <source-root>/app/skingen/patterns and writes them under
// <output-root> at their places in the repository (app/skins/<skin>/<list>.bml with its
// table <list>.txt, comps/resources/bitmaps/<name>.bmp, platform/resources/bitmaps/<name>.bmp). Run with the
// repository's root twice to write the committed files anew.
#include "SkinGen.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "visual/MMBmpLst.h"

namespace skingen {

// Runs the whole generation and supplies the basic drawing helpers. main loads the pattern files
// into one TSources, has WriteList draw and save the skin lists one by one, then writes the colour
// scheme and finally the single resource bitmaps. List entries and resources alike pass through
// Draw, which prepares the bitmap before calling the picture's own routine. An exception ends the
// run, and files written before it stay in place.
void Fill(TCanvas* C, const TRect& R, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FillRect(R);
}

void VerticalGradient(TCanvas* C, const TRect& R, TColor Top, TColor Bottom) {
  const int32_t H = std::max(R.bottom - R.top, 1);
  for (int32_t Y = R.top; Y < R.bottom; ++Y) {
    const int32_t K = Y - R.top;
    auto Mix = [&](int32_t Shift) {
      const int32_t A = (Top >> Shift) & 0xFF, B = (Bottom >> Shift) & 0xFF;
      // Dividing by H - 1 makes the first row exactly Top and the last exactly Bottom: 0 to 100
      // over five rows gives 0, 25, 50, 75, 100. The inner max keeps a single row from dividing by
      // zero; it gets Top.
      return A + (B - A) * K / std::max(H - 1, 1);
    };
    Fill(C, TRect{R.left, Y, R.right, Y + 1}, Rgb(Mix(0), Mix(8), Mix(16)));
  }
}

void Line(TCanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) {
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(Color);
  C->MoveTo(X1, Y1);
  C->LineTo(X2, Y2);
  // LineTo stops short of its end point, so the last pixel is set separately. This also makes a
  // line of zero length show as one dot.
  C->SetPixels(X2, Y2, Color);
}

void SoftRect(TCanvas* C, const TRect& R, TColor Border, TColor Top, TColor Bottom) {
  // The fill stays one pixel inside and the border lines end one pixel before the corners. For a
  // 10 x 10 rectangle at the origin the top line runs from x = 1 to 8.
  VerticalGradient(C, TRect{R.left + 1, R.top + 1, R.right - 1, R.bottom - 1}, Top, Bottom);
  Line(C, R.left + 1, R.top, R.right - 2, R.top, Border);
  Line(C, R.left + 1, R.bottom - 1, R.right - 2, R.bottom - 1, Border);
  Line(C, R.left, R.top + 1, R.left, R.bottom - 2, Border);
  Line(C, R.right - 1, R.top + 1, R.right - 1, R.bottom - 2, Border);
}

TSkinPicture Picture(std::string Name, std::string For, int32_t W, int32_t H, int32_t Bits, std::string Layout,
                     std::function<void(TBitmap&, const TSources&)> Draw) {
  TSkinPicture P;
  P.Name = std::move(Name);
  P.For = std::move(For);
  P.Width = W;
  P.Height = H;
  P.Bits = Bits;
  P.Layout = std::move(Layout);
  P.Draw = std::move(Draw);
  return P;
}

uint32_t Noise(uint32_t X, uint32_t Y, uint32_t Seed) {
  // Unsigned arithmetic wraps by definition, so the same inputs give the same value on every
  // platform.
  uint32_t H = X * 374761393u + Y * 668265263u + Seed * 2246822519u;
  H = (H ^ (H >> 13)) * 1274126177u;
  return H ^ (H >> 16);
}

namespace {

// Any depth other than 4 or 8 is treated as 24 bits.
TPixelFormat FormatOf(int32_t Bits) { return Bits == 4 ? pf4bit : Bits == 8 ? pf8bit : pf24bit; }

void Draw(const TSkinPicture& P, const TSources& S, TBitmap& B) {
  // Depth and size are set first because the picture's routine draws straight onto the canvas and
  // sets up neither.
  B.SetPixelFormat(FormatOf(P.Bits));
  B.SetSize(P.Width, P.Height);
  P.Draw(B, S);
}

void WriteFile(const std::filesystem::path& Path, const void* Data, size_t Size) {
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(static_cast<const char*>(Data), std::streamsize(Size));
  // A failed open is caught here too, as writing to an unopened stream leaves it in the failed
  // state.
  if (!Out) throw std::runtime_error("cannot write " + Path.string());
}

void WriteList(const TSkinList& L, const TSources& S, const std::filesystem::path& Root) {
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  List->SetCompressed(true);
  std::string Table = "# The entries of " + std::filesystem::path(L.Path).filename().string() +
                      ", written by skingen with the list.\n# index\tname\twidth x height\tbits\tglyphs\tshown by\n";
  // One pass fills both the list and the table, so a row's index is always that of its bitmap.
  for (size_t I = 0; I < L.Entries.size(); ++I) {
    const TSkinPicture& P = L.Entries[I];
    TBitmap B;
    Draw(P, S, B);
    List->Add(&B);
    Table += std::to_string(I) + "\t" + P.Name + "\t" + std::to_string(P.Width) + " x " + std::to_string(P.Height) +
             "\t" + std::to_string(P.Bits) + "\t" + P.Layout + "\t" + P.For + "\n";
  }
  // The list is serialised in memory first, so an exception while drawing or saving it leaves the
  // existing file untouched.
  TMemoryStream Stream;
  List->SaveToStream(&Stream);
  const std::filesystem::path Path = Root / L.Path;
  WriteFile(Path, Stream.Memory(), size_t(Stream.Size()));
  std::filesystem::path TablePath = Path;
  // The table lands beside its list under the same name: Player.bml gets Player.txt.
  TablePath.replace_extension(".txt");
  WriteFile(TablePath, Table.data(), Table.size());
}

}  // namespace

}  // namespace skingen

int main(int argc, char** argv) {
  using namespace skingen;
  // Exit codes: 2 for wrong arguments, 1 for a failed run, 0 for success.
  if (argc != 3) {
    std::fprintf(stderr, "usage: skingen <source-root> <output-root>\n");
    return 2;
  }
  try {
    const std::filesystem::path Source(argv[1]), Out(argv[2]);
    const std::filesystem::path Patterns = Source / "app/skingen/patterns";
    TSources S;
    S.Dots = ReadDotPatterns((Patterns / "dotmatrix5x7.txt").string());
    S.Segments = ReadSegmentDigits((Patterns / "sevensegment.txt").string());
    WriteList(ControlsList(), S, Out);
    WriteList(DialogList(), S, Out);
    WriteList(CDCopyList(), S, Out);
    WriteList(OpenList(), S, Out);
    WriteList(FolderList(), S, Out);
    WriteList(PresetList(), S, Out);
    WriteList(LoopList(), S, Out);
    WriteList(SamplerList(), S, Out);
    WriteList(InfoList(), S, Out);
    WriteList(BPMCountList(), S, Out);
    WriteList(AboutList(), S, Out);
    WriteList(CutterList(), S, Out);
    WriteList(PlayerList(), S, Out);
    WriteList(MainList(800), S, Out);
    WriteList(MainList(1024), S, Out);
    const std::string Scheme = ColorScheme();
    WriteFile(Out / "app/skins/Rudurerudo/Colors.cfg", Scheme.data(), Scheme.size());
    // The three sets are joined so that one loop writes them; each path is relative to the output
    // root.
    auto Resources = LEDFontResources();
    for (auto& R : ControlResources()) Resources.push_back(std::move(R));
    for (auto& R : PlatformResources()) Resources.push_back(R);
    for (const auto& [Path, Picture] : Resources) {
      TBitmap B;
      Draw(Picture, S, B);
      TMemoryStream Stream;
      B.SaveToStream(&Stream);
      WriteFile(Out / Path, Stream.Memory(), size_t(Stream.Size()));
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "skingen: %s\n", E.what());
    return 1;
  }
  return 0;
}
