// The list export and print window, headless: the table from list lines, sorting and
// the ways back to list order, the export forms and file names, the stored settings
// (a missing value keeps its default), the page layout, printing a range, and the page
// set-up panel's units, band corrections and debounce.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "../titles/AppTestSupport.h"
#include "TestFiles.h"
#include "base/Clock.h"
#include "dialogs/PrintList.h"
#include "dialogs/PrinterSetup.h"
#include "platform/vcl/VclTestSupport.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"
#include "vcl/StdWinCtrls.h"
#include "win/Registry.h"

namespace {

namespace fs = std::filesystem;

std::string PrintLine(const std::string& Artist, const std::string& Title, int32_t LengthMs, float BPM = 0) {
  TAudioFileInfo I;
  I.FileName = "/music/" + Title + ".mp3";
  I.FileType = "MP3";
  I.Artist = Artist;
  I.Title = Title;
  I.Album = "ALBUM OF " + Artist;
  I.Length = LengthMs;
  I.BPM = BPM;
  return FileInfoToListLine(I);
}

class PrintList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Folder = fs::temp_directory_path() / ("printlist-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    TRegistry R;
    R.SetRootKey(HKEY_CURRENT_USER);
    R.DeleteKey(SettingsKey + "\\Printer");
    // The PDF printer writes into the test's folder.
    ASSERT_TRUE(R.OpenKey("Software\\Drennic\\Printing", true));
    R.WriteString("PdfFolder", Folder.string());
    R.CloseKey();
    // No print server answers here: the PDF printer is the only one, whatever the machine has.
    setenv("CUPS_SERVER", (Folder / "no-print-server").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CUPS_SERVER");
    delete Form;
    fs::remove_all(Folder);
    vcltest::Pump();
  }
  TPrinterForm* Open(const std::vector<std::string>& Lines) {
    delete Form;
    Form = new TPrinterForm(nullptr);
    Form->SetList(Lines);
    return Form;
  }
  // The shown cells of a row, displayed order.
  std::vector<std::string> Row(int32_t R) {
    std::vector<std::string> Out;
    for (int32_t D = 0; D < Form->Grid->VisibleColCount(); ++D)
      Out.push_back(Form->Grid->Cells(Form->Grid->RealColIndex(D), R));
    return Out;
  }
  std::string TitleAt(int32_t R) { return Form->Grid->Cells(Form->GridColumnOf(2), R); }
  fs::path Folder;
  TPrinterForm* Form = nullptr;
};

const std::vector<std::string>& ThreeLines() {
  static const std::vector<std::string> L = {PrintLine("ZED", "BETA", 605000, 128), PrintLine("ADAM", "ALPHA", 599000),
                                             PrintLine("MIA", "GAMMA", 3725000, 99.5f)};
  return L;
}

TEST_F(PrintList, TheTableHoldsTheShownColumnsInListOrder) {
  Open(ThreeLines());
  EXPECT_EQ(Form->Grid->RowCount(), 4);
  // Number, Artist, Title, Album and Time show at first; column 0's header is empty.
  EXPECT_EQ(Row(0), (std::vector<std::string>{"", "Artist", "Title", "Album", "Time"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "ZED", "BETA", "ALBUM OF ZED", "10:05"}));
  EXPECT_EQ(Row(3), (std::vector<std::string>{"3", "MIA", "GAMMA", "ALBUM OF MIA", "1:02:05"}));
  Form->SetColumnChecked(8, true);  // BPM
  EXPECT_EQ(Form->Grid->Cells(Form->GridColumnOf(8), 1), "128.00");
  EXPECT_EQ(Form->Grid->Cells(Form->GridColumnOf(8), 2), "");
  // An empty list: the header row only.
  Open({});
  EXPECT_EQ(Form->Grid->RowCount(), 1);
}

TEST_F(PrintList, SortingAndTheWaysBackToListOrder) {
  Open(ThreeLines());
  const int32_t TimeCol = Form->GridColumnOf(10);
  // Times compare as durations: 9:59 before 10:05 before 1:02:05.
  Form->Grid->ClickSort(TimeCol);
  EXPECT_EQ(TitleAt(1), "ALPHA");
  EXPECT_EQ(TitleAt(3), "GAMMA");
  EXPECT_EQ(Form->Grid->Cells(0, 1), "1");  // renumbered in the printed order
  EXPECT_EQ(Form->comboSortBy->Items()->Strings(Form->comboSortBy->ItemIndex()), "Time");
  // Text by the collation.
  Form->Grid->ClickSort(Form->GridColumnOf(2));
  EXPECT_EQ(TitleAt(1), "ALPHA");
  EXPECT_EQ(TitleAt(2), "BETA");
  struct TWay {
    const char* Name;
    std::function<void()> Do;
  };
  const std::vector<TWay> Ways = {
      {"None in the sort-by list", [&] { Form->comboSortBy->SetItemIndex(0), Form->comboSortByClick(nullptr); }},
      {"column 0's header", [&] { Form->Grid->ClickSort(0); }},
      {"the top-left cell", [&] { Form->Grid->ClickCell(0, 0); }},
  };
  for (const auto& W : Ways) {
    Form->Grid->ClickSort(TimeCol);
    Form->Grid->ClickSort(TimeCol);  // descending
    ASSERT_EQ(TitleAt(1), "GAMMA") << W.Name;
    W.Do();
    EXPECT_EQ(TitleAt(1), "BETA") << W.Name;
    EXPECT_EQ(TitleAt(2), "ALPHA") << W.Name;
    EXPECT_EQ(Form->Grid->Cells(0, 3), "3") << W.Name;
    EXPECT_EQ(Form->Grid->SortColumn(), -1) << W.Name;
  }
}

TEST_F(PrintList, SortingByAnUncheckedColumnShowsIt) {
  Open(ThreeLines());
  Form->SetColumnChecked(1, false);  // Artist hidden after the sort-by list was built
  const int32_t ArtistCol = Form->GridColumnOf(1);
  ASSERT_TRUE(Form->Grid->IsHiddenColumn(ArtistCol));
  int32_t Index = Form->comboSortBy->Items()->IndexOf("Artist");
  ASSERT_GT(Index, 0);
  Form->comboSortBy->SetItemIndex(Index);
  Form->comboSortByClick(nullptr);
  EXPECT_FALSE(Form->Grid->IsHiddenColumn(ArtistCol));
  EXPECT_TRUE(Form->ColumnChecked(1));
  EXPECT_EQ(Form->Grid->Cells(ArtistCol, 1), "ADAM");
}

TEST_F(PrintList, MultiSortKeepsTheColumnAndSortsByTheIndexList) {
  Open({PrintLine("B", "X", 2000), PrintLine("A", "Y", 1000), PrintLine("A", "X", 3000), PrintLine("B", "Y", 500)});
  const int32_t Artist = Form->GridColumnOf(1), Title = Form->GridColumnOf(2);
  Form->Grid->ClickSort(Artist);
  Form->ckbMultiSort->SetChecked(true);
  Form->ckbMultiSortClick(nullptr);
  EXPECT_EQ(Form->Grid->SortIndexes(), std::vector<int32_t>{Artist});
  EXPECT_EQ(Form->comboSortBy->Items()->Strings(Form->comboSortBy->ItemIndex()), "Artist");
  Form->Grid->ClickSort(Title);  // a second key
  std::vector<std::string> Got;
  for (int32_t R = 1; R <= 4; ++R) Got.push_back(Form->Grid->Cells(Artist, R) + Form->Grid->Cells(Title, R));
  EXPECT_EQ(Got, (std::vector<std::string>{"AX", "AY", "BX", "BY"}));
  EXPECT_EQ(Form->Grid->Cells(0, 4), "4");
  // Off again: the first key stays the sort column.
  Form->ckbMultiSort->SetChecked(false);
  Form->ckbMultiSortClick(nullptr);
  EXPECT_EQ(Form->Grid->SortColumn(), Artist);
}

TEST_F(PrintList, AHundredThousandLinesFillSortAndExport) {
  std::vector<std::string> Lines;
  Lines.reserve(100000);
  for (int32_t I = 0; I < 100000; ++I)
    Lines.push_back(PrintLine("A" + std::to_string(I % 977), "T" + std::to_string(I), (I * 7919) % 7200000));
  Open(Lines);
  ASSERT_EQ(Form->Grid->RowCount(), 100001);
  const int32_t Time = Form->GridColumnOf(10);
  Form->Grid->ClickSort(Time);
  int32_t Previous = -1;
  for (int32_t R = 1; R < Form->Grid->RowCount(); R += 997) {
    const std::string T = Form->Grid->Cells(Time, R);
    int32_t Seconds = 0;
    for (size_t A = 0, B; A <= T.size(); A = B + 1) {
      B = T.find(':', A);
      if (B == std::string::npos) B = T.size();
      Seconds = Seconds * 60 + std::stoi(T.substr(A, B - A));
    }
    EXPECT_GE(Seconds, Previous) << "row " << R;
    Previous = Seconds;
  }
  const std::string Csv = ReadWholeFile(Form->ExportTo((Folder / "big").string(), lefCSV));
  EXPECT_EQ(std::count(Csv.begin(), Csv.end(), '\n'), 100001);
}

TEST_F(PrintList, TheFileNameChoosesTheForm) {
  struct TCase {
    std::string Name;
    int32_t Filter;
    TListExportFormat Format;
    std::string Written;
  };
  const std::vector<TCase> Cases = {
      {"/x/list.CSV", lefHTML, lefCSV, "/x/list.CSV"},
      {"/x/list", lefCSV, lefCSV, "/x/list.csv"},
      {"/x/list", 9, lefText, "/x/list.txt"},
      {"/x/list.htm", lefText, lefHTML, "/x/list.htm"},
      {"/x/list.xls", lefText, lefSpreadsheet, "/x/list.xlsx"},
      {"/x/list.doc", lefCSV, lefDocument, "/x/list.odt"},
      {"/x/list.mp3", lefFixedWidth, lefFixedWidth, "/x/list.mp3"},
      {"/x.y/list", lefHTML, lefHTML, "/x.y/list.html"},
  };
  for (const auto& C : Cases) {
    std::string Name = C.Name;
    EXPECT_EQ(ListExportTarget(Name, C.Filter), C.Format) << C.Name;
    EXPECT_EQ(Name, C.Written) << C.Name;
  }
}

TEST_F(PrintList, TextFormsKeepEveryCellAndAFailedExportKeepsTheOldFile) {
  Open({PrintLine("A;B \"Q\"", "TAB\tHERE", 61000), PrintLine("ÜBÄR", "LINE\nBREAK", 5000)});
  Form->SetColumnChecked(3, false);  // Album hidden: in no export
  const std::string Txt = ReadWholeFile(Form->ExportTo((Folder / "l").string(), lefText));
  EXPECT_EQ(Txt, "\tArtist\tTitle\tTime\n1\tA;B \"Q\"\tTAB HERE\t1:01\n2\tÜBÄR\tLINE BREAK\t0:05\n");
  const std::string Ans = ReadWholeFile(Form->ExportTo((Folder / "l").string(), lefFixedWidth));
  EXPECT_EQ(Ans,
            "  Artist  Title      Time \n"
            "1 A;B \"Q\" TAB HERE   1:01 \n"
            "2 ÜBÄR    LINE BREAK 0:05 \n");
  const std::string Csv = ReadWholeFile(Form->ExportTo((Folder / "l").string(), lefCSV));
  EXPECT_EQ(Csv, ";Artist;Title;Time\r\n1;\"A;B \"\"Q\"\"\";TAB\tHERE;1:01\r\n2;ÜBÄR;\"LINE\nBREAK\";0:05\r\n");
  // A disk that fills up part-way: an error, and the old file as it was, in every form.
  for (const char* Ext : {".txt", ".ans", ".csv", ".xlsx", ".odt", ".html"}) {
    const fs::path Old = Folder / (std::string("keep") + Ext);
    WriteWholeFile(Old, "old");
    EXPECT_EQ(apptest::WithFullDisk(16, [&] { return !Form->ExportTo(Old.string(), lefText).empty(); }), 0) << Ext;
    EXPECT_EQ(ReadWholeFile(Old), "old") << Ext;
    for (const auto& E : fs::directory_iterator(Folder))
      EXPECT_NE(E.path().filename().string()[0], '.') << Ext << ": " << E.path();  // no half-written file
    fs::remove(Old);
  }
}

TEST_F(PrintList, SettingsReadBackAndAMissingValueKeepsItsDefault) {
  Open(ThreeLines());
  Form->ckbAutoSize->SetChecked(true);
  Form->SetColumnChecked(6, true);  // Year
  const int32_t AlbumWidth = Form->Grid->ColWidths(Form->GridColumnOf(3));
  Form->SetColumnChecked(3, false);
  Form->Grid->ClickSort(Form->GridColumnOf(1));
  Form->Grid->MoveColumn(Form->GridColumnOf(10), 1);
  Form->PageSetup().Orientation = 1;
  Form->PageSetup().ShowTitle = true;
  Form->PageSetup().TitleText = "Friday";
  Form->Preview->Footer().Visible = true;
  Form->Preview->Footer().Caption = "Page {PAGE} of {NUMPAGES}";
  Form->SaveSettings();
  delete Form;
  Form = nullptr;

  Open(ThreeLines());
  EXPECT_TRUE(Form->ckbAutoSize->Checked());
  EXPECT_TRUE(Form->ColumnChecked(6));
  EXPECT_FALSE(Form->ColumnChecked(3));
  EXPECT_EQ(Form->GridColumnOf(10), 1);
  EXPECT_EQ(Form->Grid->ColWidths(Form->GridColumnOf(3)), AlbumWidth);
  EXPECT_EQ(Form->Grid->SortColumn(), 2);  // the Artist, moved right by the Time
  EXPECT_EQ(Form->PageSetup().Orientation, 1);
  EXPECT_EQ(Form->Preview->Orientation(), gmLandscape);
  EXPECT_TRUE(Form->PageSetup().ShowTitle);
  EXPECT_EQ(Form->PageSetup().TitleText, "Friday");
  EXPECT_EQ(Form->Preview->Footer().Caption, "Page {PAGE} of {NUMPAGES}");
  delete Form;
  Form = nullptr;

  // Values missing, or of the wrong type, or out of range: their defaults, the rest read.
  {
    TRegistry R;
    R.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(R.OpenKey(SettingsKey + "\\Printer\\Preview", false));
    R.DeleteValue("Width");
    R.WriteString("Height", "tall");
    R.WriteInteger("Measurement", -1);
    R.CloseKey();
    ASSERT_TRUE(R.OpenKey(SettingsKey + "\\Printer", false));
    R.WriteInteger("SortColumn", 99);
    R.CloseKey();
    ASSERT_TRUE(R.OpenKey(SettingsKey + "\\Printer\\Columns\\Col2", false));
    R.WriteInteger("ID", 51);  // the Artist again
    R.CloseKey();
    ASSERT_TRUE(R.OpenKey(SettingsKey + "\\Printer\\Font", false));
    R.WriteInteger("Size", 0);
    R.CloseKey();
  }
  Open(ThreeLines());
  EXPECT_EQ(Form->PageSetup().Width, 18000);
  EXPECT_EQ(Form->PageSetup().Height, 25200);
  EXPECT_EQ(Form->PageSetup().Measurement, 1);
  EXPECT_EQ(Form->Grid->SortColumn(), -1);
  EXPECT_EQ(Form->Grid->Font()->Size(), 8);
  EXPECT_EQ(Form->PageSetup().TitleText, "Friday");
  // Every kind still has exactly one column.
  for (int32_t E = 0; E < PrintColumnCount; ++E) EXPECT_GE(Form->GridColumnOf(E), 0) << E;
}

// Settings trees no program wrote: each opens the window with sane values, and closing
// writes a tree that opens again the same way.
TEST_F(PrintList, HostileSettingsOpenTheWindow) {
  struct TValue {
    const char* Key;
    const char* Name;
    std::function<void(TRegistry&, const std::string&)> Write;
  };
  auto Int = [](int32_t V) { return [V](TRegistry& R, const std::string& N) { R.WriteInteger(N, V); }; };
  auto Str = [](std::string V) { return [V](TRegistry& R, const std::string& N) { R.WriteString(N, V); }; };
  const std::vector<TValue> Values = {
      {"\\Preview", "Orientation", Int(7)},
      {"\\Preview", "Measurement", Int(-1)},
      {"\\Preview", "Width", Int(-5000)},
      {"\\Preview", "Height", Str("x")},
      {"", "SortColumn", Int(99)},
      {"", "SortDirection", Int(5)},
      {"", "MultiSort", Str("yes")},
      {"\\Font", "Size", Int(10000)},
      {"\\Font", "Name", Str(std::string(10000, 'F'))},
      {"\\Preview\\Title\\Font", "Size", Int(0)},
      {"\\Preview\\Header", "Alignment", Int(-3)},
      {"\\Preview\\Footer", "LineWidth", Int(1000)},
      {"\\Columns\\Col0", "ID", Int(51)},
      {"\\Columns\\Col1", "ID", Int(12345)},
      {"\\Columns\\Col3", "ID", Int(50)},
      {"\\Columns\\Col4", "ID", Int(50)},
      {"\\Columns\\Col5", "Width", Int(-7)},
      {"\\Columns\\Col6", "Visible", Int(3)},
  };
  {
    TRegistry R;
    R.SetRootKey(HKEY_CURRENT_USER);
    for (const auto& V : Values) {
      ASSERT_TRUE(R.OpenKey(SettingsKey + "\\Printer" + V.Key, true));
      V.Write(R, V.Name);
      R.CloseKey();
    }
    for (int32_t N = 11; N < 500; ++N) {
      ASSERT_TRUE(R.OpenKey(SettingsKey + "\\Printer\\Columns\\Col" + std::to_string(N), true));
      R.WriteInteger("ID", 50);
      R.CloseKey();
    }
  }
  for (int32_t Round = 0; Round < 2; ++Round) {
    Open(ThreeLines());
    const TListPageSetup& S = Form->PageSetup();
    EXPECT_EQ(S.Orientation, 0) << Round;
    EXPECT_EQ(S.Measurement, 1) << Round;
    EXPECT_EQ(S.Width, 18000) << Round;
    EXPECT_EQ(S.Height, 25200) << Round;
    EXPECT_EQ(Form->Grid->SortColumn(), -1) << Round;
    EXPECT_EQ(Form->Grid->Font()->Size(), 8) << Round;
    EXPECT_GE(Form->PageSetup().TitleFont.Size, 1) << Round;
    EXPECT_EQ(Form->Preview->Footer().PenWidth, 1) << Round;
    EXPECT_EQ(Form->Grid->ColCount(), PrintColumnCount) << Round;
    EXPECT_EQ(Form->Grid->Cells(0, 0), "") << Round;
    for (int32_t E = 0; E < PrintColumnCount; ++E) EXPECT_GE(Form->GridColumnOf(E), 0) << Round << " kind " << E;
    EXPECT_EQ(Form->Grid->Cells(Form->GridColumnOf(2), 1), "BETA") << Round;
    Form->btnPreviewClick(nullptr);
    EXPECT_GE(Form->Preview->NumPages(), 1) << Round;
    Form->SaveSettings();
  }
}

// The recorded text drawn at a height, in page order.
std::vector<std::pair<int32_t, std::string>> PrintTexts(const TGmPage& P) {
  std::vector<std::pair<int32_t, std::string>> Out;
  for (const auto& Op : P.Ops)
    if (Op.Kind == TGmDrawOp::TextBox || Op.Kind == TGmDrawOp::TextOut) Out.emplace_back(Op.Y, Op.Text);
  return Out;
}

TEST_F(PrintList, TheLayoutPutsTheHeaderRowOnEveryPage) {
  // An empty list: one page with the header row.
  Open({});
  Form->btnPreviewClick(nullptr);
  ASSERT_EQ(Form->Preview->NumPages(), 1);
  EXPECT_EQ(PrintTexts(Form->Preview->Page(1)).size(), 5u);
  EXPECT_EQ(PrintTexts(Form->Preview->Page(1))[1].second, "Artist");

  std::vector<std::string> Lines;
  for (int32_t I = 0; I < 150; ++I) Lines.push_back(PrintLine("Artist", "T" + std::to_string(1000 + I), 1000));
  Open(Lines);
  Form->PageSetup().ShowTitle = true;
  Form->PageSetup().TitleText = "My list";
  Form->btnPreviewClick(nullptr);
  const int32_t RowH = 423;  // 16 pixels at 96 dpi
  const int32_t Usable = Form->PageSetup().Height;
  const int32_t N = Form->Preview->NumPages();
  ASSERT_GE(N, 2);
  std::vector<std::string> Printed;
  for (int32_t P = 1; P <= N; ++P) {
    auto T = PrintTexts(Form->Preview->Page(P));
    size_t First = P == 1 ? 1 : 0;
    if (P == 1) {
      EXPECT_EQ(T[0].second, "My list");
    }
    ASSERT_GT(T.size(), First + 5);
    EXPECT_EQ(T[First + 1].second, "Artist") << "page " << P;
    for (size_t I = First; I < T.size(); ++I) {
      EXPECT_LT(T[I].first, Form->PageSetup().Top + Usable) << "page " << P;
      if (T[I].second.rfind("T1", 0) == 0) Printed.push_back(T[I].second);
    }
  }
  ASSERT_EQ(Printed.size(), 150u);
  for (size_t I = 0; I < Printed.size(); ++I) EXPECT_EQ(Printed[I], "T" + std::to_string(1000 + I));
  // Rows per page follow the 2.5 mm rule: a row is drawn while its top is above the limit.
  auto T2 = PrintTexts(Form->Preview->Page(2));
  int32_t RowsOnPage2 = 0;
  for (auto& [Y, S] : T2)
    if (S.rfind("T1", 0) == 0) ++RowsOnPage2;
  const int32_t Limit = Form->PageSetup().Height - 250;
  int32_t Expected = 0;
  for (int32_t Y = RowH;; Y += RowH) {  // below the header row
    ++Expected;
    if (!(Y + RowH < Limit)) break;
  }
  if (N > 2) {
    EXPECT_EQ(RowsOnPage2, Expected);
  }
}

TEST_F(PrintList, ColumnWidthsScreenOrStretchedAndTheTitleShift) {
  Open({PrintLine("A", "B", 1000)});
  for (int32_t E = 0; E < PrintColumnCount; ++E) Form->SetColumnChecked(E, E == 1);
  Form->Grid->SetColWidths(Form->GridColumnOf(1), 200);
  auto FirstCellWidth = [&]() {
    for (const auto& Op : Form->Preview->Page(1).Ops)
      if (Op.Kind == TGmDrawOp::FillRect) return Op.Rect.right - Op.Rect.left;
    return -1;
  };
  Form->PageSetup().Stretched = false;
  Form->btnPreviewClick(nullptr);
  EXPECT_EQ(FirstCellWidth(), 5292);
  Form->PageSetup().Stretched = true;
  Form->PageSetup().Width = 10000;
  Form->UpdatePreview();
  EXPECT_EQ(FirstCellWidth(), 10000);
  // A title wider than the table starts left of it by half the excess, truncated.
  Form->PageSetup().Stretched = false;
  Form->PageSetup().ShowTitle = true;
  Form->PageSetup().TitleText = std::string(60, 'W');
  Form->UpdatePreview();
  const TGmDrawOp& Title = Form->Preview->Page(1).Ops.front();
  ASSERT_EQ(Title.Kind, TGmDrawOp::TextOut);
  const int32_t Tw = GmTextWidth(Form->PageSetup().TitleFont, Title.Text);
  ASSERT_GT(Tw, 5292);
  EXPECT_EQ(Title.X, Form->PageSetup().Left + (5292 - Tw) / 2);
}

TEST_F(PrintList, PrintingAllPagesOrARangeAndThePreviewKeys) {
  std::vector<std::string> Lines;
  for (int32_t I = 0; I < 200; ++I) Lines.push_back(PrintLine("A", "T" + std::to_string(I), 1000));
  Open(Lines);
  // Page keys do nothing while the grid shows.
  WORD Key = VK_NEXT;
  Form->FormKeyDown(nullptr, Key, {});
  EXPECT_EQ(Key, VK_NEXT);
  Form->btnPreviewClick(nullptr);
  Form->Preview->Footer().Visible = true;
  Form->Preview->Footer().Caption = "Page {PAGE} of {NUMPAGES}";
  const int32_t N = Form->Preview->NumPages();
  ASSERT_GE(N, 3);
  Key = VK_END;
  Form->FormKeyDown(nullptr, Key, {});
  EXPECT_EQ(Key, 0);
  EXPECT_EQ(Form->Preview->CurrentPage(), N);
  EXPECT_EQ(Form->lblPage->Caption(), "Page " + std::to_string(N) + " of " + std::to_string(N));
  Key = VK_PRIOR;
  Form->FormKeyDown(nullptr, Key, {});
  EXPECT_EQ(Form->Preview->CurrentPage(), N - 1);

  TPrintDialog::TAnswer Range{prPageNums, 2, 3};
  TPrintDialog::SetHeadlessAnswer(&Range);
  Form->btnPrintClick(nullptr);
  const TPrintJob& Job = Printer()->LastJob();
  EXPECT_EQ(Job.Printer, "PDF");
  EXPECT_EQ(Job.Title, "Korvana Report");
  EXPECT_EQ(Job.PageNumbers, (std::vector<int32_t>{2, 3}));
  auto Last = PrintTexts(Job.Pages[1]);
  EXPECT_EQ(Last.back().second, "Page 3 of " + std::to_string(N));
  TPrintDialog::TAnswer All{prAllPages};
  TPrintDialog::SetHeadlessAnswer(&All);
  Form->btnPrintClick(nullptr);
  EXPECT_EQ(Printer()->LastJob().Pages.size(), size_t(N));
  // Without an answer ready the print window asks: the printers with the chosen one
  // selected, all pages or a range. Cancel prints nothing; OK the range typed.
  TPrintDialog::SetHeadlessAnswer(nullptr);
  for (TModalResult Close : {mrCancel, mrOk}) {
    vcltest::TScript Script;
    Script.Steps = {[&] {
      TCustomForm* W = nullptr;
      for (int32_t I = 0; I < Screen->FormCount(); ++I)
        if (Screen->Forms(I)->Name() == "PrintDialogForm" && Screen->Forms(I)->Visible()) W = Screen->Forms(I);
      ASSERT_NE(W, nullptr) << "the print window is not shown";
      auto* Combo = dynamic_cast<TComboBox*>(W->FindComponent("comboPrinter"));
      ASSERT_NE(Combo, nullptr);
      EXPECT_EQ(Combo->Items()->Count(), 1);
      EXPECT_EQ(Combo->Text(), "PDF");
      EXPECT_EQ(dynamic_cast<TEdit*>(W->FindComponent("editTo"))->Text(), std::to_string(N));
      dynamic_cast<TRadioButton*>(W->FindComponent("radioPages"))->SetChecked(true);
      dynamic_cast<TEdit*>(W->FindComponent("editFrom"))->SetText("2");
      dynamic_cast<TEdit*>(W->FindComponent("editTo"))->SetText(" 2");
      W->SetModalResult(Close);
    }};
    Application->OnIdle = TIdleEvent(&Script, &vcltest::TScript::Idle);
    Form->btnPrintClick(nullptr);
    Application->OnIdle = TIdleEvent();
    EXPECT_EQ(Script.Next, 1u);
    EXPECT_EQ(Printer()->LastJob().PageNumbers.size(), Close == mrOk ? 1u : size_t(N));
  }
  EXPECT_EQ(Printer()->LastJob().PageNumbers, (std::vector<int32_t>{2}));
  // No printer at all: nothing to choose.
  setenv("MM_NO_PDF_PRINTER", "1", 1);
  EXPECT_EQ(Printer()->PrinterIndex(), -1);
  EXPECT_FALSE(Form->PrintDialog->Execute());
  unsetenv("MM_NO_PDF_PRINTER");
  // Esc goes back to the grid.
  Key = VK_ESCAPE;
  Form->FormKeyDown(nullptr, Key, {});
  EXPECT_FALSE(Form->PreviewShown());
}

// The PDF printer's file: a well-formed document (every cross-reference lands on its
// object) with the layout's page count, A4 in the orientation, the title, the footer
// "Page n of m" and the lines' titles in the printed order, the header row on each page.
TEST_F(PrintList, ThePdfPrinterWritesTheLaidOutPages) {
  std::vector<std::string> Lines;
  for (int32_t I = 0; I < 120; ++I) Lines.push_back(PrintLine("A", "T" + std::to_string(1000 + I), 1000));
  Open(Lines);
  for (TGmOrientation O : {gmPortrait, gmLandscape}) {
    Form->PageSetup().Orientation = O == gmLandscape;
    Form->Preview->SetOrientation(O);
    if (!Form->PreviewShown()) Form->btnPreviewClick(nullptr);
    Form->RebuildPreview();
    Form->Preview->Footer().Visible = true;
    Form->Preview->Footer().Caption = "Page {PAGE} of {NUMPAGES}";
    const int32_t N = Form->Preview->NumPages();
    TPrintDialog::TAnswer All{prAllPages};
    TPrintDialog::SetHeadlessAnswer(&All);
    Form->btnPrintClick(nullptr);
    const std::string File = Printer()->LastJob().OutputFile;
    ASSERT_FALSE(File.empty());
    const std::string Pdf = ReadWholeFile(File);
    ASSERT_EQ(Pdf.rfind("%PDF-1.4", 0), 0u);
    // The cross-references.
    size_t StartXref = Pdf.rfind("startxref\n");
    ASSERT_NE(StartXref, std::string::npos);
    size_t Xref = std::stoul(Pdf.substr(StartXref + 10));
    ASSERT_EQ(Pdf.compare(Xref, 5, "xref\n"), 0);
    size_t Count = std::stoul(Pdf.substr(Xref + 7));
    for (size_t I = 1; I < Count; ++I) {
      size_t Off = std::stoul(Pdf.substr(Xref + 7 + std::to_string(Count).size() + 1 + 20 * I, 10));
      EXPECT_EQ(Pdf.compare(Off, std::to_string(I).size() + 6, std::to_string(I) + " 0 obj"), 0) << "object " << I;
    }
    EXPECT_NE(Pdf.find("/Count " + std::to_string(N) + " >>"), std::string::npos);
    EXPECT_NE(Pdf.find("/Title (Korvana Report)"), std::string::npos);
    EXPECT_NE(Pdf.find(O == gmPortrait ? "/MediaBox [0 0 595.28 841.89]" : "/MediaBox [0 0 841.89 595.28]"),
              std::string::npos);
    size_t At = 0;
    for (int32_t P = 1; P <= N; ++P) {
      size_t Page = Pdf.find("stream\n", Pdf.find("/Type /Page ", At));
      size_t End = Pdf.find("endstream", Page);
      const std::string Content = Pdf.substr(Page, End - Page);
      EXPECT_NE(Content.find("(Artist) Tj"), std::string::npos) << "page " << P;
      EXPECT_NE(Content.find("(Page " + std::to_string(P) + " of " + std::to_string(N) + ") Tj"), std::string::npos)
          << "page " << P;
      At = End;
    }
    size_t Last = 0;
    for (int32_t I = 0; I < 120; ++I) {
      size_t Pos = Pdf.find("(T" + std::to_string(1000 + I) + ") Tj");
      ASSERT_NE(Pos, std::string::npos) << I;
      EXPECT_GT(Pos, Last) << I;
      Last = Pos;
    }
  }
  // A name that is taken gets a number.
  TPrintDialog::TAnswer Range{prPageNums, 1, 1};
  TPrintDialog::SetHeadlessAnswer(&Range);
  Form->btnPrintClick(nullptr);
  EXPECT_EQ(fs::path(Printer()->LastJob().OutputFile).filename(), "Korvana Report (3).pdf");
}

// The window on the screen: the grid's header and cells, then the preview's white page
// with the table's grid lines on it.
TEST_F(PrintList, TheWindowDrawsTheGridAndThePreviewPage) {
  Open(ThreeLines());
  Form->Show();
  vcltest::Pump();
  mmpresent::THeadlessPresentation::TWindowState W;
  ASSERT_TRUE(vcltest::Headless().Window(Form->Handle(), W));
  ASSERT_TRUE(W.Frame);
  auto Pixel = [&](TControl* C, int32_t X, int32_t Y) { return W.Frame->At(C->Left() + X, C->Top() + Y) & 0xFFFFFF; };
  // The header row in the fixed colour, a data row in the window colour.
  EXPECT_NE(Pixel(Form->Grid, 40, 8), Pixel(Form->Grid, 40, 16 + 8));
  Form->btnPreviewClick(nullptr);
  vcltest::Pump();
  ASSERT_TRUE(vcltest::Headless().Window(Form->Handle(), W));
  const uint32_t White = 0xFFFFFF;
  int32_t WhitePixels = 0, DarkPixels = 0;
  for (int32_t Y = 10; Y < 300; ++Y)
    for (int32_t X = 10; X < 300; ++X) {
      uint32_t P = Pixel(Form->Preview, X, Y);
      WhitePixels += P == White;
      DarkPixels += P == 0;
    }
  EXPECT_GT(WhitePixels, 20000);  // the page
  EXPECT_GT(DarkPixels, 100);     // grid lines and text
  Form->Hide();
}

// The buttons as the user meets them: Export through the save dialog (its filter, the
// chosen name and type), Close storing the settings and freeing the window.
TEST_F(PrintList, ExportThroughTheDialogAndCloseStoresTheSettings) {
  Open(ThreeLines());
  auto Answer = std::make_shared<mmpresent::TPresentation::TFileChoice>();
  Answer->Files = {(Folder / "chosen").string()};
  Answer->FilterIndex = lefCSV;
  vcltest::Headless().ClearChooserRequests();
  vcltest::Headless().QueueFileAnswer(Answer);
  Form->btnExportClick(nullptr);
  auto Asked = vcltest::Headless().FileRequests();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_TRUE(Asked[0].Save);
  ASSERT_EQ(Asked[0].Filters.size(), 6u);
  EXPECT_EQ(Asked[0].Filters[3].first, "Spreadsheet (*.xlsx)");
  EXPECT_EQ(ReadWholeFile(Folder / "chosen.csv").substr(0, 20), ";Artist;Title;Album;");
  // Cancelled: nothing written.
  Form->btnExportClick(nullptr);
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1);

  PrinterForm = Form;
  Form->PageSetup().TitleText = "Stored on close";
  Form->Show();
  Form->btnCloseClick(nullptr);
  vcltest::Pump();
  EXPECT_EQ(PrinterForm, nullptr);
  Form = nullptr;  // freed by its close
  TRegistry R;
  R.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(R.OpenKeyReadOnly(SettingsKey + "\\Printer\\Preview\\Title"));
  EXPECT_EQ(R.ReadString("Text"), "Stored on close");
}

TEST(PrintFields, DateAndTimeFields) {
  SetNowForTesting(EncodeDate(2026, 3, 3) + EncodeTime(9, 5, 0, 0));
  EXPECT_EQ(GmExpandFields("{PAGE}/{NUMPAGES} {DATE} {TIME} {X}", 2, 7), "2/7 03-Mar-2026 09:05 {X}");
  SetNowForTesting(0);
}

TEST(PageSetupUnits, StoredValuesAndTypedValues) {
  struct TCase {
    int32_t Stored;
    uint8_t Unit;
    int32_t Shown;
  };
  for (const TCase& C : std::vector<TCase>{{2000, 1, 20}, {2540, 3, 1}, {1500, 2, 2}, {1234, 0, 1234}, {25400, 3, 10}})
    EXPECT_EQ(PageSetupToUnit(C.Stored, C.Unit), C.Shown) << C.Stored << " unit " << int(C.Unit);
  EXPECT_EQ(PageSetupFromUnit(20, 1), 2000);
  EXPECT_EQ(PageSetupFromUnit(1, 3), 2540);
  EXPECT_EQ(PageSetupFromUnit(3, 2), 3000);
}

// The preview's row shows what each button does: the page and fit buttons their
// pictures (black strokes on the button face), the zoom buttons and the read-outs their
// whole texts inside the row.
TEST_F(PrintList, ThePreviewRowShowsEveryButtonAndReadOutWhole) {
  Open(ThreeLines());
  Form->Show();
  Form->btnPreviewClick(nullptr);
  Form->Preview->SetZoom(100);
  for (TButton* B : {Form->btnFirstPage, Form->btnPrevPage, Form->btnNextpage, Form->btnLastPage, Form->btnFitToPage,
                     Form->btnFitToWidth}) {
    SCOPED_TRACE(B->Hint());
    EXPECT_TRUE(B->Caption().empty());
    const mmwindows::TImage Face = vcltest::Picture(B);
    int32_t Black = 0;
    for (uint32_t Pixel : Face.Pixels) Black += Pixel == 0;
    EXPECT_GE(Black, 10) << "a blank face";
  }
  TBitmap Measure;
  for (TButton* B : {Form->btnZoomIn, Form->btnZoomOut}) {
    Measure.Canvas()->Font()->Assign(B->Font());
    std::string Text = B->Caption();
    Text.erase(std::remove(Text.begin(), Text.end(), '&'), Text.end());
    EXPECT_LE(Measure.Canvas()->TextWidth(Text) + 8, B->Width()) << Text;
  }
  EXPECT_EQ(Form->lblZoom->Caption(), "Zoom 100 %");
  TControl* Last = nullptr;
  for (TControl* L : {static_cast<TControl*>(Form->lblPage), static_cast<TControl*>(Form->lblZoom)}) {
    EXPECT_LE(L->Left() + L->Width(), Form->PreviewPanel->ClientWidth()) << L->Caption();
    if (Last) {
      EXPECT_GE(L->Left(), Last->Left() + Last->Width()) << "the read-outs overlap";
    }
    Last = L;
  }
  EXPECT_LE(Form->PreviewPanel->Left() + Form->PreviewPanel->Width(), Form->btnClose->Left());
}

TEST_F(PrintList, ThePageSetUpPanelEditsTheRecord) {
  TVirtualClock Clock;
  Open(ThreeLines());
  Form->btnPreviewClick(nullptr);
  Form->btnSetupClick(nullptr);
  TPrintSetup* P = Form->SetupPanel;
  ASSERT_NE(P, nullptr);
  TListPageSetup& S = Form->PageSetup();
  // It opens showing the record: the orientation, the unit and the four places in it
  // (A4 portrait in millimetres by default); the unit buttons and the orientation
  // buttons are two choices, one of each checked.
  EXPECT_TRUE(P->radioPortrait->Checked());
  EXPECT_FALSE(P->radioLandscape->Checked());
  EXPECT_TRUE(P->radioMM->Checked());
  EXPECT_EQ(P->spinPosLeft->Text(), "15");
  EXPECT_EQ(P->spinPosTop->Text(), "20");
  EXPECT_EQ(P->SpinHeight->Text(), "252");
  P->radioInches->SetChecked(true);
  P->MeasurmentChanged(nullptr);
  EXPECT_TRUE(P->radioPortrait->Checked()) << "a unit leaves the orientation alone";
  P->radioLandscape->SetChecked(true);
  EXPECT_TRUE(P->radioInches->Checked()) << "an orientation leaves the unit alone";
  P->radioPortrait->SetChecked(true);
  P->radioMM->SetChecked(true);
  P->MeasurmentChanged(nullptr);
  // Changing the unit changes no stored value.
  const int32_t Left = S.Left, Top = S.Top, Height = S.Height;
  P->radioInches->SetChecked(true);
  P->MeasurmentChanged(nullptr);
  P->radioUnits->SetChecked(true);
  P->MeasurmentChanged(nullptr);
  EXPECT_EQ(P->spinPosLeft->Value(), Left);
  EXPECT_EQ(S.Left, Left);
  // Five quick changes rebuild once, 2000 ms after the last.
  P->radioMM->SetChecked(true);
  P->MeasurmentChanged(nullptr);
  const int32_t Before = Form->RebuildCount();
  for (int32_t I = 0; I < 5; ++I) {
    P->spinPosLeft->SetValue(20 + I);
    P->PagePosChange(P->spinPosLeft);
    Clock.Advance(500);
    vcltest::Pump();
  }
  EXPECT_EQ(S.Left, 2400);
  EXPECT_EQ(Form->RebuildCount(), Before);
  for (int32_t I = 0; I < 6; ++I) Clock.Advance(500), vcltest::Pump();
  EXPECT_EQ(Form->RebuildCount(), Before + 1);
  // Showing and hiding the header puts Top and Height back.
  P->ckbShowBand[0]->SetChecked(true);
  P->ckbShowHeaderFooterClick(P->ckbShowBand[0]);
  EXPECT_EQ(S.Top, Top + Form->Preview->Header().TextHeight() + 250);
  P->ckbShowBand[0]->SetChecked(false);
  P->ckbShowHeaderFooterClick(P->ckbShowBand[0]);
  EXPECT_EQ(S.Top, Top);
  EXPECT_EQ(S.Height, Height);
  // Landscape with no bands: the page less the margins.
  P->radioLandscape->SetChecked(true);
  P->radioOrientationClick(nullptr);
  EXPECT_EQ(S.Height, 21000 - 2000 - 2500);
  EXPECT_EQ(S.Width, 29700 - 3000);
  // Back to the grid frees the panel.
  Form->btnPreviewClick(nullptr);
  EXPECT_EQ(Form->SetupPanel, nullptr);
}

}  // namespace
