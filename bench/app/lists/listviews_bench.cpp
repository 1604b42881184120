// The file list of 100 000 titles as the list views show it: (a) filled, (b) sorted by
// the title column with every line selected (the selection carried through the sort),
// (c) drawn a page at a time down the list, every visible line through ListBoxDrawItem,
// (d) the type-ahead of an artist's name that the list sorted by the artist holds only
// from its middle on. Against Qt on the same rows: a QTableView over a
// QAbstractTableModel of the parsed fields (model reset; sorting through
// QSortFilterProxyModel; a page scrolled by the scroll bar and rendered into a QImage;
// keyboardSearch from the top). Each case sets up the state it starts from, so that the
// cases run in any order; the table at the end gives how fast ours is.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <array>
#include <memory>
#include <vector>

#include "AgainstQt.h"
#include "app/lists/ListsTestSupport.h"
#include "controls/MMLstBox.h"
#include "lists/ListViewBinding.h"
#include "lists/ListViews.h"
#include "vcl/ExtCtrls.h"

namespace {

constexpr int32_t Titles = 100000;
constexpr int32_t Width = 640, Height = 448, Row = 14;

std::string Line(int32_t I) {
  TAudioFileInfo info;
  info.FileName = "/music/album" + std::to_string(I / 12) + "/track" + std::to_string(I % 12) + ".mp3";
  info.Artist = "Artist " + std::to_string((I * 7919) % 5000);
  info.Title = "Title " + std::to_string((I * 104729) % 99991);
  info.Album = "Album " + std::to_string(I / 12);
  info.Genre = "Genre " + std::to_string(I % 30);
  info.Year = std::to_string(1960 + I % 60);
  info.Length = 120000 + (I * 37) % 300000;
  info.BPM = float(80 + I % 90);
  return FileInfoToListLine(info);
}

TStringList* Lines() {
  static TStringList* L = [] {
    auto* l = new TStringList;
    for (int32_t i = 0; i < Titles; ++i) l->Add(Line(i));
    return l;
  }();
  return L;
}

struct TOurs : TListViewHost {
  TRecordingListHost Host;
  TMainLists Lists{Host};
  TListViews Views{Host, *this, Lists, true};
  TMMListBox* Box = nullptr;
  std::unique_ptr<TListViewBinding> Binding;
  TOurs() {
    TForm* form = benchqt::HeadlessForm(Width + 20, Height + 20);
    Box = new TMMListBox(form);
    Box->SetBorderStyle(bsNone);
    Box->SetScrollBars(ssNone);
    Box->SetStyle(lbOwnerDrawFixed);
    Box->SetItemHeight(Row);
    Box->SetMultiSelect(true);
    Box->SetParent(form);
    Box->SetBounds(10, 10, Width, Height);
    Binding = std::make_unique<TListViewBinding>(Views, Lists, Box, nullptr, liFileList);
    Host.Real[liFileList] = Binding->Control();
    Views.SetShowListColumns(true);
    Box->Items()->AddStrings(Lines());
  }
};

TOurs& Ours() {
  static TOurs* o = new TOurs;
  return *o;
}

void BM_FillOurs(benchmark::State& State) {
  TOurs& o = Ours();
  for (auto _ : State) {
    o.Box->Items()->Clear();
    o.Box->Items()->AddStrings(Lines());
  }
}

// The sort by the title from the list sorted by the artist, and back, every line selected.
void BM_SortOurs(benchmark::State& State) {
  TOurs& o = Ours();
  THeaderColumns* set = o.Views.GetHeaderColumns(liFileList);
  set->SetActive(1, true);
  o.Views.SortFileList(o.Binding->Control());
  o.Box->SetSelected(-1, true);
  int32_t k = 0;
  for (auto _ : State) {
    set->SetActive(k++ % 2 == 0 ? 2 : 1, true);  // title, then artist
    o.Views.SortFileList(o.Binding->Control());
  }
}

void BM_PageOurs(benchmark::State& State) {
  TOurs& o = Ours();
  int32_t rows = Height / Row, top = 0;
  for (auto _ : State) {
    top = top + rows >= Titles ? 0 : top + rows;
    o.Box->SetTopIndex(top);
    InvalidateRect(o.Box->Handle(), nullptr, FALSE);
    UpdateWindow(o.Box->Handle());
  }
}

// The artists run "Artist 0" to "Artist 4999": sorted, those of 7 come after the middle.
constexpr const char* Typed = "ARTIST 7";

void BM_TypeAheadOurs(benchmark::State& State) {
  TOurs& o = Ours();
  o.Views.GetHeaderColumns(liFileList)->SetActive(1, true);
  o.Views.SortFileList(o.Binding->Control());
  for (auto _ : State) {
    const int32_t Found = TMainLists::FindLineByColumnPrefix(o.Box->Items(), Typed, '3', true);
    if (Found < Titles / 2) return State.SkipWithError("the typed name was not found past the middle");
  }
}

// ---------------------------------------------------------------------------------
// Qt.

QApplication* QtApp() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "listviews_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

class TTitleModel : public QAbstractTableModel {
 public:
  std::vector<std::array<QString, 8>> Rows;
  void Load() {
    beginResetModel();
    Rows.clear();
    Rows.reserve(Titles);
    for (int32_t i = 0; i < Titles; ++i) {
      std::string l = Lines()->Strings(i);
      Rows.push_back({QString::number(i + 1) + ".", QString::fromStdString(ListLineArtist(l)),
                      QString::fromStdString(ListLineTitle(l)), QString::fromStdString(ListLineAlbum(l)),
                      QString::fromStdString(ListLineGenre(l)), QString::fromStdString(ListLineYear(l)),
                      QString::number(int(ListLineBPM(l) + 0.5f)),
                      QString::fromStdString(ListColumnText(l, '8', i, false))});
    }
    endResetModel();
  }
  int rowCount(const QModelIndex&) const override { return int(Rows.size()); }
  int columnCount(const QModelIndex&) const override { return 8; }
  QVariant data(const QModelIndex& I, int Role) const override {
    if (Role != Qt::DisplayRole) return {};
    return Rows[size_t(I.row())][size_t(I.column())];
  }
};

struct TQt {
  TTitleModel Model;
  QSortFilterProxyModel Proxy;
  QTableView View;
  TQt() {
    QtApp();
    Model.Load();
    Proxy.setSourceModel(&Model);
    Proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    View.setModel(&Proxy);
    View.resize(Width, Height);
    View.verticalHeader()->hide();
    View.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    View.verticalHeader()->setDefaultSectionSize(Row);
    View.setSelectionMode(QAbstractItemView::ExtendedSelection);
    View.show();
  }
};

TQt& QtSide() {
  static TQt* q = (QtApp(), new TQt);
  return *q;
}

// Filled as ours is, in the order given: the proxy not sorted.
void BM_FillQt(benchmark::State& State) {
  TQt& q = QtSide();
  q.Proxy.sort(-1);
  for (auto _ : State) q.Model.Load();
}

// The proxy skips a sort by the column it is sorted by: it starts sorted by the artist.
void BM_SortQt(benchmark::State& State) {
  TQt& q = QtSide();
  q.Proxy.sort(1);
  q.View.selectAll();
  int32_t k = 0;
  for (auto _ : State) q.Proxy.sort(k++ % 2 == 0 ? 2 : 1);
}

void BM_PageQt(benchmark::State& State) {
  TQt& q = QtSide();
  QImage image(Width, Height, QImage::Format_RGB32);
  QScrollBar* bar = q.View.verticalScrollBar();
  for (auto _ : State) {
    int32_t next = bar->value() + bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    q.View.render(&image);
  }
}

// Each search starts at the top, as ours does.
void BM_TypeAheadQt(benchmark::State& State) {
  TQt& q = QtSide();
  q.Proxy.sort(1);
  for (auto _ : State) {
    State.PauseTiming();
    q.View.setCurrentIndex(q.Proxy.index(0, 1));
    State.ResumeTiming();
    q.View.keyboardSearch(QString());  // a fresh search each turn
    q.View.keyboardSearch(Typed);
  }
  if (q.View.currentIndex().row() < Titles / 2) State.SkipWithError("the typed name was not found past the middle");
}

}  // namespace

int main(int argc, char** argv) {
  return benchqt::RunAgainstQt(argc, argv,
                               {{"fill", BM_FillOurs, BM_FillQt, 0},
                                {"sort", BM_SortOurs, BM_SortQt, 0},
                                {"page", BM_PageOurs, BM_PageQt, 0},
                                {"type-ahead", BM_TypeAheadOurs, BM_TypeAheadQt, 0}},
                               "Qt");
}
