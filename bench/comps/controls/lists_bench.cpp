// The title lists: a list box of 100 000 titles (owner-drawn rows with a title and a
// time, the selection's colours) filled, a page painted, paged down and scrolled by the
// wheel, on the system's list-box class and on the control library's; and a group list
// of 10 000 nodes, fully expanded, painted and paged. Against Qt on the same data and
// size, rendered offscreen with QWidget::render into a QImage: a QListView over a
// QStringListModel with uniform rows (a delegate drawing the same two texts) and a
// QTreeView over a QStandardItemModel. The table at the end gives the operations per
// second of each and how fast ours is against Qt. Each case sets up the state it starts
// from (both list boxes are made before any case runs: the control library, once loaded,
// takes over the list boxes made after it), so that the cases run in any order.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWheelEvent>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AgainstQt.h"
#include "controls/Farrowin.h"
#include "controls/MMGroups.h"
#include "controls/MMLstBox.h"
#include "win/SysInfo.h"
#include "win/Windows.h"

namespace {

constexpr int32_t Titles = 100000;
constexpr int32_t Nodes = 10000;
constexpr int32_t ViewWidth = 300, ViewHeight = 320, RowHeight = 16;

std::string TitleText(int32_t I) { return "Title number " + std::to_string(I) + " - Artist"; }
std::string TimeText(int32_t I) { return std::to_string(I % 10) + ":" + std::to_string(10 + I % 50); }

TForm* TheForm() { return benchqt::HeadlessForm(2 * ViewWidth + 40, ViewHeight + 20); }

TStringList* TitleList() {
  static TStringList* List = [] {
    auto* L = new TStringList;
    for (int32_t I = 0; I < Titles; ++I) L->Add(TitleText(I));
    return L;
  }();
  return List;
}

// The rows as the main window draws them: the title, the time right-aligned.
struct TRowPainter {
  TMMListBox* List = nullptr;
  void Draw(TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState) {
    TCanvas* C = List->Canvas();
    C->FillRect(Rect);
    C->Brush()->SetStyle(bsClear);
    C->TextOut(Rect.left + 2, Rect.top, List->Items()->Strings(Index));
    const std::string Time = TimeText(Index);
    C->TextOut(Rect.right - 2 - C->TextWidth(Time), Rect.top, Time);
    C->Brush()->SetStyle(bsSolid);
  }
};

// A list box filled with the titles: on the control library's class when Library.
TMMListBox* Box(bool Library) {
  static std::map<bool, TMMListBox*> Boxes;
  auto It = Boxes.find(Library);
  if (It != Boxes.end()) return It->second;
  TForm* F = TheForm();
  if (Library) {
    SetPlatformWindows98(true);
    FarrowinLoad();
    SetPlatformWindows98(false);
  }
  auto* L = new TMMListBox(F);
  L->SetParent(F);
  L->SetBounds(Library ? ViewWidth + 20 : 10, 10, ViewWidth, ViewHeight);
  L->SetBorderStyle(bsNone);
  L->SetScrollBars(ssVertical);
  L->SetStyle(lbOwnerDrawFixed);
  L->SetItemHeight(RowHeight);
  L->SetColor(clWhite);
  auto* Painter = new TRowPainter{L};
  L->OnDrawItem = TDrawItemEvent(Painter, &TRowPainter::Draw);
  L->Items()->AddStrings(TitleList());
  L->SetItemIndex(3);
  L->HandleNeeded();
  if ((L->MessageBase() == 2048) != Library)
    std::fprintf(stderr, Library ? "the control library did not load\n" : "the system list box is the library's\n");
  Boxes[Library] = L;
  return L;
}

TMMGroupList* Groups() {
  static TMMGroupList* G = [] {
    TForm* F = TheForm();
    auto* G = new TMMGroupList(F);
    G->SetParent(F);
    G->SetBounds(10, 10, ViewWidth, ViewHeight);
    G->SetBorderStyle(bsNone);
    G->SetDefaultRowHeight(RowHeight);
    G->SetColor(clWhite);
    G->BeginUpdate();
    for (int32_t I = 0; I < Nodes / 100; ++I) {
      int32_t Group = G->Add(0, "Group " + std::to_string(I));
      for (int32_t J = 0; J < 99; ++J) G->AddChild(Group, TitleText(I * 100 + J));
    }
    G->FullExpand();
    G->EndUpdate();
    return G;
  }();
  return G;
}

void Paint(TWinControl* C) {
  InvalidateRect(C->Handle(), nullptr, FALSE);
  UpdateWindow(C->Handle());
}

void BM_ListFillOurs(benchmark::State& State) {
  TMMListBox* L = Box(State.range(0) != 0);
  for (auto _ : State) {
    L->Items()->Clear();
    L->Items()->AddStrings(TitleList());
  }
}

// The box as the fill case leaves it gets its selected line back.
TMMListBox* Shown(benchmark::State& State) {
  TMMListBox* L = Box(State.range(0) != 0);
  if (L->ItemIndex() != 3) L->SetItemIndex(3);
  return L;
}

void BM_ListPaintOurs(benchmark::State& State) {
  TMMListBox* L = Shown(State);
  L->SetTopIndex(0);
  for (auto _ : State) Paint(L);
}

void BM_ListPageOurs(benchmark::State& State) {
  TMMListBox* L = Shown(State);
  L->SetTopIndex(0);
  for (auto _ : State) {
    if (L->TopIndex() > Titles - 100) L->SetTopIndex(0);
    L->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(L->Handle());
  }
}

void BM_ListWheelOurs(benchmark::State& State) {
  TMMListBox* L = Shown(State);
  L->SetTopIndex(0);
  for (auto _ : State) {
    if (L->TopIndex() > Titles - 100) L->SetTopIndex(0);
    L->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(-120))), 0);
    UpdateWindow(L->Handle());
  }
}

void BM_GroupsPaintOurs(benchmark::State& State) {
  TMMGroupList* G = Groups();
  G->SetTopRow(0);
  for (auto _ : State) Paint(G);
}

void BM_GroupsPageOurs(benchmark::State& State) {
  TMMGroupList* G = Groups();
  for (auto _ : State) {
    if (G->TopRow() > G->RowCount() - 100) G->SetTopRow(0);
    G->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(G->Handle());
  }
}

// ---------------------------------------------------------------------------------
// Qt.

QApplication* QtApp() {
  static QApplication* App = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int Argc = 1;
    static char Name[] = "lists_bench";
    static char* Argv[] = {Name, nullptr};
    return new QApplication(Argc, Argv);
  }();
  return App;
}

class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    const bool Selected = O.state & QStyle::State_Selected;
    P->fillRect(O.rect, Selected ? QColor(0, 0, 128) : Qt::white);
    P->setPen(Selected ? Qt::white : Qt::black);
    P->drawText(O.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, I.data().toString());
    P->drawText(O.rect.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter,
                QString::fromStdString(TimeText(I.row())));
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(ViewWidth, RowHeight); }
};

QStringList QtTitles() {
  static QStringList List = [] {
    QStringList L;
    L.reserve(Titles);
    for (int32_t I = 0; I < Titles; ++I) L << QString::fromStdString(TitleText(I));
    return L;
  }();
  return List;
}

struct TQtList {
  QStringListModel Model;
  QListView View;
  TRowDelegate Delegate;
  QImage Image{ViewWidth, ViewHeight, QImage::Format_RGB32};
  TQtList() {
    View.setUniformItemSizes(true);
    View.setItemDelegate(&Delegate);
    View.setFrameShape(QFrame::NoFrame);
    View.setFont(QFont("Liberation Sans", 8));
    View.resize(ViewWidth, ViewHeight);
    Model.setStringList(QtTitles());
    View.setModel(&Model);
    View.setCurrentIndex(Model.index(3));
  }
  void Render() { View.render(&Image); }
};

TQtList& QtList() {
  QtApp();
  static TQtList* List = new TQtList;
  return *List;
}

// The list as the fill case leaves it gets its current line back.
TQtList& QtShown() {
  TQtList& L = QtList();
  if (L.View.currentIndex().row() != 3) L.View.setCurrentIndex(L.Model.index(3));
  return L;
}

// The titles come as the program keeps them: the model gets a list made from them (a
// list handed on as it is would be shared, not copied).
void BM_ListFillQt(benchmark::State& State) {
  TQtList& L = QtList();
  TStringList* Source = TitleList();
  for (auto _ : State) {
    L.Model.setStringList(QStringList());
    QStringList List;
    List.reserve(Source->Count());
    for (int32_t I = 0; I < Source->Count(); ++I) List << QString::fromStdString(Source->Strings(I));
    L.Model.setStringList(List);
  }
}

void BM_ListPaintQt(benchmark::State& State) {
  TQtList& L = QtShown();
  L.View.verticalScrollBar()->setValue(0);
  for (auto _ : State) L.Render();
}

void BM_ListPageQt(benchmark::State& State) {
  TQtList& L = QtShown();
  QScrollBar* Bar = L.View.verticalScrollBar();
  Bar->setValue(0);
  for (auto _ : State) {
    if (Bar->value() >= Bar->maximum() - 100) Bar->setValue(0);
    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    L.Render();
  }
}

void BM_ListWheelQt(benchmark::State& State) {
  TQtList& L = QtShown();
  QScrollBar* Bar = L.View.verticalScrollBar();
  Bar->setValue(0);
  const QPointF At(50, 50);
  for (auto _ : State) {
    if (Bar->value() >= Bar->maximum() - 100) Bar->setValue(0);
    QWheelEvent Wheel(At, L.View.viewport()->mapToGlobal(At.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(L.View.viewport(), &Wheel);
    L.Render();
  }
}

struct TQtTree {
  QStandardItemModel Model;
  QTreeView View;
  QImage Image{ViewWidth, ViewHeight, QImage::Format_RGB32};
  TQtTree() {
    View.setUniformRowHeights(true);
    View.setHeaderHidden(true);
    View.setFrameShape(QFrame::NoFrame);
    View.setFont(QFont("Liberation Sans", 8));
    View.resize(ViewWidth, ViewHeight);
    for (int32_t I = 0; I < Nodes / 100; ++I) {
      auto* Group = new QStandardItem(QString("Group %1").arg(I));
      for (int32_t J = 0; J < 99; ++J)
        Group->appendRow(new QStandardItem(QString::fromStdString(TitleText(I * 100 + J))));
      Model.appendRow(Group);
    }
    View.setModel(&Model);
    View.expandAll();
  }
};

TQtTree& QtTree() {
  QtApp();
  static TQtTree* Tree = new TQtTree;
  return *Tree;
}

void BM_GroupsPaintQt(benchmark::State& State) {
  TQtTree& T = QtTree();
  T.View.verticalScrollBar()->setValue(0);
  for (auto _ : State) T.View.render(&T.Image);
}

void BM_GroupsPageQt(benchmark::State& State) {
  TQtTree& T = QtTree();
  QScrollBar* Bar = T.View.verticalScrollBar();
  Bar->setValue(0);
  for (auto _ : State) {
    if (Bar->value() >= Bar->maximum() - 100) Bar->setValue(0);
    Bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    T.View.render(&T.Image);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<benchqt::TCase> Cases = {{"list fill", BM_ListFillOurs, BM_ListFillQt, 0},
                                             {"list paint", BM_ListPaintOurs, BM_ListPaintQt, 0},
                                             {"list page", BM_ListPageOurs, BM_ListPageQt, 0},
                                             {"list wheel", BM_ListWheelOurs, BM_ListWheelQt, 0},
                                             {"library fill", BM_ListFillOurs, BM_ListFillQt, 1},
                                             {"library paint", BM_ListPaintOurs, BM_ListPaintQt, 1},
                                             {"library page", BM_ListPageOurs, BM_ListPageQt, 1},
                                             {"library wheel", BM_ListWheelOurs, BM_ListWheelQt, 1},
                                             {"groups paint", BM_GroupsPaintOurs, BM_GroupsPaintQt, 0},
                                             {"groups page", BM_GroupsPageOurs, BM_GroupsPageQt, 0}};
  Box(false);
  Box(true);
  const int Result = benchqt::RunAgainstQt(argc, argv, Cases, "Qt");
  FarrowinUnload();
  return Result;
}
