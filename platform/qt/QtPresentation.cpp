// The presentation on Qt 6 Widgets: one plain widget per top-level window showing the
// composed picture, input turned into presentation events, and the main thread's sleep
// in Qt's event loop. The only place that includes Qt; a module of its own
// (libmmpresentqt.so) that the platform loads when a program asks for Qt.
#include <dlfcn.h>

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCursor>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "present/Present.h"
#include "win/Log.h"
#include "win/Messages.h"
#include "win/Resources.h"
#include "win/Threads.h"
#include "win/Windows.h"

namespace {

using namespace mmpresent;

// Tells whether the caller is on the thread the application object lives in. OnGui, Post and
// ScreenRect branch on it, so the QApplication must exist before any of them is called.
bool OnGuiThread() { return QThread::currentThread() == qApp->thread(); }

// Keys and held buttons share one mask. Qt's button state in a mouse event already includes the
// button being pressed and no longer includes the one being released, so the mask describes the
// state after the event.
uint32_t ModifiersOf(Qt::KeyboardModifiers Keys, Qt::MouseButtons Buttons) {
  uint32_t m = 0;
  if (Keys & Qt::ShiftModifier) m |= pmShift;
  if (Keys & Qt::ControlModifier) m |= pmControl;
  if (Keys & Qt::AltModifier) m |= pmAlt;
  if (Buttons & Qt::LeftButton) m |= pmLeft;
  if (Buttons & Qt::RightButton) m |= pmRight;
  if (Buttons & Qt::MiddleButton) m |= pmMiddle;
  return m;
}

// The default also takes Qt::NoButton, which every mouse move carries: a move therefore reports
// pmLeft as its Button, and what is really held down must be read from Modifiers.
uint32_t ButtonOf(Qt::MouseButton Button) {
  switch (Button) {
    case Qt::RightButton: return pmRight;
    case Qt::MiddleButton: return pmMiddle;
    default: return pmLeft;
  }
}

// Qt's key codes to the Windows virtual keys (a US keyboard's for the punctuation).
uint32_t VirtualKeyOf(int Key, Qt::KeyboardModifiers Modifiers) {
  // Qt uses the same key codes for the number pad and the main row and tells them apart by this
  // modifier alone, so the pad must be tested first. Key_5 with it gives VK_NUMPAD0 + 5, without
  // it plain '5'.
  bool keypad = (Modifiers & Qt::KeypadModifier) != 0;
  if (keypad && Key >= Qt::Key_0 && Key <= Qt::Key_9) return VK_NUMPAD0 + uint32_t(Key - Qt::Key_0);
  // Both sides use the ASCII value for capital letters and digits, so the code passes through:
  // Key_A is 0x41, and so is the virtual key.
  if ((Key >= Qt::Key_A && Key <= Qt::Key_Z) || (Key >= Qt::Key_0 && Key <= Qt::Key_9)) return uint32_t(Key);
  // The function keys are consecutive on both sides, so the distance from F1 carries over.
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return VK_F1 + uint32_t(Key - Qt::Key_F1);
  // clang-format off
  static const std::map<int, uint32_t> table = {
      {Qt::Key_Backspace, VK_BACK},    {Qt::Key_Tab, VK_TAB},          {Qt::Key_Backtab, VK_TAB},
      {Qt::Key_Return, VK_RETURN},     {Qt::Key_Enter, VK_RETURN},     {Qt::Key_Shift, VK_SHIFT},
      {Qt::Key_Control, VK_CONTROL},   {Qt::Key_Alt, VK_MENU},         {Qt::Key_AltGr, VK_RMENU},
      {Qt::Key_Pause, VK_PAUSE},       {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},
      {Qt::Key_Space, VK_SPACE},       {Qt::Key_PageUp, VK_PRIOR},     {Qt::Key_PageDown, VK_NEXT},
      {Qt::Key_End, VK_END},           {Qt::Key_Home, VK_HOME},        {Qt::Key_Left, VK_LEFT},
      {Qt::Key_Up, VK_UP},             {Qt::Key_Right, VK_RIGHT},      {Qt::Key_Down, VK_DOWN},
      {Qt::Key_Print, VK_SNAPSHOT},    {Qt::Key_Insert, VK_INSERT},    {Qt::Key_Delete, VK_DELETE},
      {Qt::Key_Meta, VK_LWIN},         {Qt::Key_Menu, VK_APPS},        {Qt::Key_NumLock, VK_NUMLOCK},
      {Qt::Key_ScrollLock, VK_SCROLL}, {Qt::Key_Clear, VK_CLEAR},      {Qt::Key_Asterisk, VK_MULTIPLY},
      {Qt::Key_Semicolon, VK_OEM_1},   {Qt::Key_Colon, VK_OEM_1},      {Qt::Key_Equal, VK_OEM_PLUS},
      {Qt::Key_Plus, VK_OEM_PLUS},     {Qt::Key_Comma, VK_OEM_COMMA},  {Qt::Key_Less, VK_OEM_COMMA},
      {Qt::Key_Minus, VK_OEM_MINUS},   {Qt::Key_Underscore, VK_OEM_MINUS},
      {Qt::Key_Period, VK_OEM_PERIOD}, {Qt::Key_Greater, VK_OEM_PERIOD},
      {Qt::Key_Slash, VK_OEM_2},       {Qt::Key_Question, VK_OEM_2},   {Qt::Key_QuoteLeft, VK_OEM_3},
      {Qt::Key_AsciiTilde, VK_OEM_3},  {Qt::Key_BracketLeft, VK_OEM_4}, {Qt::Key_BraceLeft, VK_OEM_4},
      {Qt::Key_Backslash, VK_OEM_5},   {Qt::Key_Bar, VK_OEM_5},        {Qt::Key_BracketRight, VK_OEM_6},
      {Qt::Key_BraceRight, VK_OEM_6},  {Qt::Key_Apostrophe, VK_OEM_7}, {Qt::Key_QuoteDbl, VK_OEM_7},
      {Qt::Key_Exclam, '1'},           {Qt::Key_At, '2'},              {Qt::Key_NumberSign, '3'},
      {Qt::Key_Dollar, '4'},           {Qt::Key_Percent, '5'},         {Qt::Key_AsciiCircum, '6'},
      {Qt::Key_Ampersand, '7'},        {Qt::Key_ParenLeft, '9'},       {Qt::Key_ParenRight, '0'}};
  // clang-format on
  if (keypad) {
    // Tested before the table, which would answer with the main keyboard's key: a plus from the
    // pad must be VK_ADD, not VK_OEM_PLUS. The comma counts as the decimal key because some
    // layouts print it there.
    if (Key == Qt::Key_Plus) return VK_ADD;
    if (Key == Qt::Key_Minus) return VK_SUBTRACT;
    if (Key == Qt::Key_Slash) return VK_DIVIDE;
    if (Key == Qt::Key_Period || Key == Qt::Key_Comma) return VK_DECIMAL;
  }
  // 0 stands for a key without a virtual key here; TQtWindow::Key drops such an event altogether.
  auto it = table.find(Key);
  return it == table.end() ? 0 : it->second;
}

// A cursor file (one image, 1 or 32 bits per pixel) as a Qt cursor; false when the
// picture is of another kind.
bool DecodeCursorFile(const uint8_t* Data, size_t Size, QCursor& Cursor) {
  // Little-endian reads that give 0 instead of running past the end, so a truncated header fails
  // the checks below rather than reading foreign memory.
  auto u16 = [&](size_t o) { return o + 2 <= Size ? uint32_t(Data[o] | (Data[o + 1] << 8)) : 0u; };
  auto u32 = [&](size_t o) { return o + 4 <= Size ? u16(o) | (u16(o + 2) << 16) : 0u; };
  // 22 bytes are the 6-byte file header and one 16-byte directory entry. The type field must be 2,
  // a cursor; for that type the entry holds the hot spot, read next, at the place where an icon
  // has other data. Only the first image is used.
  if (Size < 22 || u16(2) != 2 || u16(4) < 1) return false;
  int hotX = int(u16(10)), hotY = int(u16(12));
  size_t offset = u32(18);
  if (offset + 40 > Size) return false;
  // The bitmap header's height counts the colour rows and the mask rows together: a 32 x 32 cursor
  // stores 64, halved here to 32.
  int32_t width = int32_t(u32(offset + 4)), height = int32_t(u32(offset + 8)) / 2;
  uint32_t bits = u16(offset + 14);
  // A negative height, which marks a top-down bitmap, is refused here too. The upper limit keeps
  // the size sums below small.
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return false;
  // The header's first field is its own length, so adding it leads to whatever follows the header:
  // the two colours of a 1-bit image, or the pixels of a 32-bit one.
  size_t palette = offset + u32(offset);
  QImage image(width, height, QImage::Format_ARGB32);
  if (bits == 1) {
    // Rows of a 1-bit bitmap are padded to whole 32-bit words: a width of 32 takes 4 bytes, a
    // width of 33 takes 8.
    size_t stride = size_t((width + 31) / 32) * 4;
    // Two palette entries of 4 bytes come first, then the colour rows, then the mask rows of the
    // same size. For 32 x 32 each block is 4 * 32 = 128 bytes, and the check below makes sure that
    // both lie inside the data, as the loop reads them unchecked.
    size_t xorMask = palette + 8, andMask = xorMask + stride * size_t(height);
    if (andMask + stride * size_t(height) > Size) return false;
    uint32_t colours[2] = {0xFF000000u | (u32(palette) & 0xFFFFFF), 0xFF000000u | (u32(palette + 4) & 0xFFFFFF)};
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        // Rows are stored bottom-up, so the top line reads the last stored row. Within a byte the
        // highest bit is the leftmost pixel: x = 10 is byte 1, bit 5.
        size_t row = size_t(height - 1 - y) * stride + size_t(x / 8);
        int bit = 7 - x % 8;
        bool colour = (Data[xorMask + row] >> bit) & 1, transparent = (Data[andMask + row] >> bit) & 1;
        // Transparent with colour set would invert the screen: shown as black here.
        image.setPixel(x, y, transparent ? (colour ? 0xFF000000u : 0u) : colours[colour]);
      }
  } else if (bits == 32) {
    // 32-bit rows need no padding. Each value read is already in the ARGB order of the image, so
    // the file's own alpha decides what is transparent, and the mask that follows the pixels is
    // not used.
    size_t pixels = palette;
    if (pixels + size_t(width) * size_t(height) * 4 > Size) return false;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) image.setPixel(x, y, u32(pixels + (size_t(height - 1 - y) * width + x) * 4));
  } else {
    // On every false return Cursor is left as it was; CursorOf then falls back to the arrow.
    return false;
  }
  Cursor = QCursor(QPixmap::fromImage(image), hotX, hotY);
  return true;
}

// Used by CursorOf for cursors that belong to no module. An id that is not in the switch gives the
// arrow.
Qt::CursorShape StockShape(uint32_t Id) {
  switch (Id) {
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32516: return Qt::UpArrowCursor;
    case 32642: return Qt::SizeFDiagCursor;
    case 32643: return Qt::SizeBDiagCursor;
    case 32644: return Qt::SizeHorCursor;
    case 32645: return Qt::SizeVerCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    case 32650: return Qt::BusyCursor;
    case 32651: return Qt::WhatsThisCursor;
  }
  return Qt::ArrowCursor;
}

// A Windows virtual key as Qt's key code (a US keyboard's for the punctuation).
int QtKeyOf(uint32_t VirtualKey) {
  if ((VirtualKey >= 'A' && VirtualKey <= 'Z') || (VirtualKey >= '0' && VirtualKey <= '9')) return int(VirtualKey);
  if (VirtualKey >= VK_F1 && VirtualKey <= VK_F24) return Qt::Key_F1 + int(VirtualKey - VK_F1);
  // Searches by running the forward mapping over a list of candidates, so the two directions
  // cannot drift apart. Where several Qt keys share a virtual key, the list settles the answer:
  // VK_RETURN gives Key_Return, since Key_Enter is not in it.
  for (int key : {Qt::Key_Backspace, Qt::Key_Tab,      Qt::Key_Return,   Qt::Key_Shift,  Qt::Key_Control,
                  Qt::Key_Alt,       Qt::Key_Pause,    Qt::Key_CapsLock, Qt::Key_Escape, Qt::Key_Space,
                  Qt::Key_PageUp,    Qt::Key_PageDown, Qt::Key_End,      Qt::Key_Home,   Qt::Key_Left,
                  Qt::Key_Up,        Qt::Key_Right,    Qt::Key_Down,     Qt::Key_Insert, Qt::Key_Delete})
    if (VirtualKeyOf(key, Qt::NoModifier) == VirtualKey) return key;
  return 0;
}

// The reverse of the keyboard half of ModifiersOf; button flags in the mask are ignored here and
// picked up by QtButtonsOf.
Qt::KeyboardModifiers QtModifiersOf(uint32_t Modifiers) {
  Qt::KeyboardModifiers m;
  if (Modifiers & pmShift) m |= Qt::ShiftModifier;
  if (Modifiers & pmControl) m |= Qt::ControlModifier;
  if (Modifiers & pmAlt) m |= Qt::AltModifier;
  return m;
}

Qt::MouseButtons QtButtonsOf(uint32_t Modifiers) {
  Qt::MouseButtons b;
  if (Modifiers & pmLeft) b |= Qt::LeftButton;
  if (Modifiers & pmRight) b |= Qt::RightButton;
  if (Modifiers & pmMiddle) b |= Qt::MiddleButton;
  return b;
}

// The Qt event that a windowing system would deliver for a presentation event; null
// for the kinds that are not input.
// Dropped files travel as a URI list (RFC 2483): the paths' bytes percent-encoded, so
// that names which are not UTF-8, or hold line breaks, come through unchanged.
QByteArray UriListOf(const std::vector<std::string>& Files) {
  QByteArray list;
  for (const std::string& f : Files) {
    list += "file://";
    // The slash is exempt from encoding so that the path keeps its structure: "/tmp/a b" becomes
    // "/tmp/a%20b".
    list += QByteArray(f.data(), qsizetype(f.size())).toPercentEncoding("/");
    list += "\r\n";
  }
  return list;
}

// The local paths of a URI list, decoded to their bytes; other schemes and remote hosts
// are left out.
std::vector<std::string> FilesOfUriList(const QByteArray& List) {
  std::vector<std::string> files;
  // Splitting at line feeds cannot cut a name in two, since a line break inside a name travels as
  // %0A. The carriage return left at the end of each line goes with trimmed().
  for (QByteArray line : List.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#') || !line.startsWith("file://")) continue;
    QByteArray rest = line.mid(7);
    qsizetype slash = rest.indexOf('/');
    if (slash < 0) continue;
    QByteArray host = rest.left(slash);
    if (!host.isEmpty() && host != "localhost") continue;
    QByteArray path = QByteArray::fromPercentEncoding(rest.mid(slash));
    files.emplace_back(path.constData(), size_t(path.size()));
  }
  return files;
}

// Builds the event on the heap for QCoreApplication::postEvent, which takes ownership and deletes
// it. A null result tells SendInput to hand the presentation event straight to the sink instead.
QEvent* ToQtEvent(const TEvent& E, QWidget* W) {
  QPointF local(E.X, E.Y);
  // Qt's mouse events carry both positions, while a presentation event has only the one inside the
  // window, so the screen position is worked out from where the widget is now.
  QPointF global = W->mapToGlobal(local.toPoint());
  switch (E.Kind) {
    case TEventKind::KeyDown:
    case TEventKind::KeyUp:
      return new QKeyEvent(E.Kind == TEventKind::KeyDown ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(E.VirtualKey),
                           QtModifiersOf(E.Modifiers), QString::fromStdString(E.Text), E.AutoRepeat);
    case TEventKind::MouseMove:
    case TEventKind::MouseDown:
    case TEventKind::MouseUp: {
      QEvent::Type type = E.Kind == TEventKind::MouseMove   ? QEvent::MouseMove
                          : E.Kind == TEventKind::MouseDown ? QEvent::MouseButtonPress
                                                            : QEvent::MouseButtonRelease;
      // Qt gives moves no button of their own; the ones held during a drag go in through
      // QtButtonsOf. An unknown button counts as the left one, as in ButtonOf.
      Qt::MouseButton button = E.Kind == TEventKind::MouseMove ? Qt::NoButton
                               : E.Button == pmRight           ? Qt::RightButton
                               : E.Button == pmMiddle          ? Qt::MiddleButton
                                                               : Qt::LeftButton;
      return new QMouseEvent(type, local, global, button, QtButtonsOf(E.Modifiers), QtModifiersOf(E.Modifiers));
    }
    default: return nullptr;
  }
}

// Runs a dialog modally while the main thread's messages go on being handled: a message
// loop of its own, which sleeps in Qt's; the answer wakes it. False when the program
// quits meanwhile (the dialog is closed then).
bool RunQtModal(QDialog& Dialog) {
  // Set by the dialog's finished signal, which can come while any of the calls in the loop below
  // is running. The lambda refers to this local variable, so the function must not return with the
  // dialog still open.
  bool done = false;
  QObject::connect(&Dialog, &QDialog::finished, [&done](int) {
    done = true;
    PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
  });
  // open() shows the dialog and returns at once; exec() would run Qt's own loop instead, and the
  // program's messages would not be dispatched.
  Dialog.open();
  while (!done) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message has been taken out of the queue here, so it is posted again with the
        // same exit code for the program's outer loop to find and end by.
        PostQuitMessage(int(msg.wParam));
        Dialog.close();
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    // The loop above may have taken the wake-up message off the queue already. Without this second
    // look at the flag, the wait could sleep on with the dialog closed.
    if (!done) WaitMessage();
  }
  return true;
}

// The window holds a reference to its presentation, so the name is needed here. Its members event
// and Send use the presentation's own members and are therefore defined after that class.
class TQtPresentation;

// One top-level window. Its handlers turn Qt events into TEvent values with positions relative to
// the widget, and Send stamps them with the handle and passes them to the presentation. It has no
// Qt parent: the presentation creates it, keeps it in FWindows and deletes it.
class TQtWindow : public QWidget {
 public:
  TQtWindow(TQtPresentation& Owner, HWND Handle, Qt::WindowFlags Flags)
      : QWidget(nullptr, Flags), FOwner(Owner), FHandle(Handle) {
    // paintEvent covers what it is asked to draw, so Qt need not clear the area first, which would
    // show as flicker when small parts are redrawn many times a second.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends moves only while a button is held, and hovering would go
    // unreported.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
  }
  // Only what differs from the picture shown is drawn again (a playing deck changes a few
  // meters and digits of a large window many times a second).
  bool event(QEvent* E) override;
  void SetFrame(TFramePtr Frame) {
    // The changed rectangles are relative to the picture shown before, so they are enough only
    // when there is one of the same size. This has to be worked out before the new frame replaces
    // the old one below.
    const bool Whole =
        !FFrame || !Frame || !Frame->Partial || Frame->Width != FFrame->Width || Frame->Height != FFrame->Height;
    FFrame = std::move(Frame);
    if (Whole) {
      update();
      return;
    }
    // Here FFrame is already the new frame. Empty rectangles are skipped; {10, 20, 60, 40} asks
    // for a 50 x 20 area at 10, 20. update() only schedules painting and Qt joins the areas, so a
    // frame that arrives before the paint simply replaces this one.
    for (const RECT& R : FFrame->Changed)
      if (R.right > R.left && R.bottom > R.top) update(R.left, R.top, R.right - R.left, R.bottom - R.top);
  }
  // While the window layer moves or sizes the window, Qt's echo is not reported back.
  bool Syncing = false;

 protected:
  void paintEvent(QPaintEvent* E) override {
    QPainter painter(this);
    // Nothing presented yet, or an empty picture: the widget has promised to be opaque, so it must
    // still fill its area with something.
    if (!FFrame || FFrame->Width <= 0 || FFrame->Height <= 0) {
      painter.fillRect(rect(), QColor(0xD4, 0xD0, 0xC8));
      return;
    }
    // The image wraps the frame's pixels without copying them; FFrame keeps them alive for the
    // length of the paint. Each row is exactly 4 bytes per pixel, and this format ignores the top
    // byte.
    QImage image(reinterpret_cast<const uchar*>(FFrame->Pixels.data()), FFrame->Width, FFrame->Height,
                 FFrame->Width * 4, QImage::Format_RGB32);
    // The same rectangle serves as target and source, so the picture is drawn unscaled and only
    // where it needs repainting.
    for (const QRect& R : E->region()) painter.drawImage(R, image, R);
  }
  void mouseMoveEvent(QMouseEvent* E) override { Mouse(TEventKind::MouseMove, E); }
  void mousePressEvent(QMouseEvent* E) override { Mouse(TEventKind::MouseDown, E); }
  // Qt sends this in place of the second press of a double click. Reporting it as a plain press
  // keeps every MouseUp paired with a MouseDown.
  void mouseDoubleClickEvent(QMouseEvent* E) override { Mouse(TEventKind::MouseDown, E); }
  void mouseReleaseEvent(QMouseEvent* E) override { Mouse(TEventKind::MouseUp, E); }
  void leaveEvent(QEvent*) override {
    TEvent e;
    e.Kind = TEventKind::MouseLeave;
    Send(e);
  }
  void wheelEvent(QWheelEvent* E) override {
    TEvent e;
    e.Kind = TEventKind::MouseWheel;
    QPoint p = E->position().toPoint();
    e.X = p.x();
    e.Y = p.y();
    e.Modifiers = ModifiersOf(E->modifiers(), E->buttons());
    // Qt counts in eighths of a degree, so a usual wheel notch of 15 degrees gives 120, the same
    // as one notch in a Windows wheel message. A purely horizontal turn gives 0.
    e.WheelDelta = E->angleDelta().y();
    Send(e);
  }
  void dragEnterEvent(QDragEnterEvent* E) override {
    // Accepting here is what makes Qt go on to offer the moves and the drop to this widget; data
    // without a URI list is turned away at the edge.
    if (E->mimeData()->hasFormat("text/uri-list")) E->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* E) override {
    if (E->mimeData()->hasFormat("text/uri-list")) E->acceptProposedAction();
  }
  void dropEvent(QDropEvent* E) override {
    TEvent e;
    e.Kind = TEventKind::DropFiles;
    e.Files = FilesOfUriList(E->mimeData()->data("text/uri-list"));
    // A list that names no local file is not accepted, and the program hears nothing of it.
    if (e.Files.empty()) return;
    QPoint p = E->position().toPoint();
    e.X = p.x();
    e.Y = p.y();
    E->acceptProposedAction();
    Send(e);
  }
  void keyPressEvent(QKeyEvent* E) override { Key(TEventKind::KeyDown, E); }
  void keyReleaseEvent(QKeyEvent* E) override { Key(TEventKind::KeyUp, E); }
  void closeEvent(QCloseEvent* E) override {
    // The program decides: the window layer posts the close command.
    E->ignore();
    TEvent e;
    e.Kind = TEventKind::Close;
    Send(e);
  }
  void resizeEvent(QResizeEvent*) override {
    if (Syncing) return;
    TEvent e;
    // X and Y hold the new width and height in this kind of event, not a position.
    e.Kind = TEventKind::Resized;
    e.X = width();
    e.Y = height();
    Send(e);
  }
  void moveEvent(QMoveEvent*) override {
    if (Syncing) return;
    TEvent e;
    e.Kind = TEventKind::Moved;
    // The screen position of the widget's own top left corner, inside any frame the desktop has
    // drawn around it.
    QPoint p = mapToGlobal(QPoint(0, 0));
    e.X = p.x();
    e.Y = p.y();
    Send(e);
  }
  void changeEvent(QEvent* E) override {
    if (E->type() == QEvent::ActivationChange) {
      // A pop-up (a menu, a dropped list) never takes the activation, though some of Qt's
      // platforms (offscreen) activate every window they show: neither its activation nor
      // its owner's loss is reported, or the owner's control would close the pop-up.
      const bool active = isActiveWindow();
      // When this window loses the activation, the one that has it now decides: a window that does
      // not accept focus is a pop-up, and nothing is reported. If no window of the program is
      // active, the result is null and Deactivated goes out.
      const QWidget* now = active ? this : QApplication::activeWindow();
      if (!(now && (now->windowFlags() & Qt::WindowDoesNotAcceptFocus))) {
        TEvent e;
        e.Kind = active ? TEventKind::Activated : TEventKind::Deactivated;
        Send(e);
      }
    }
    if (E->type() == QEvent::WindowStateChange) {
      // This event also comes for maximizing and for full screen, so the old and the new state are
      // compared and only a real change to or from the icon is reported, with X as 1 or 0.
      const bool iconic = (windowState() & Qt::WindowMinimized) != 0;
      const bool was = (static_cast<QWindowStateChangeEvent*>(E)->oldState() & Qt::WindowMinimized) != 0;
      if (iconic != was) {
        TEvent e;
        e.Kind = TEventKind::Iconic;
        e.X = iconic ? 1 : 0;
        Send(e);
      }
    }
    QWidget::changeEvent(E);
  }

 private:
  void Mouse(TEventKind Kind, QMouseEvent* E) {
    TEvent e;
    e.Kind = Kind;
    QPoint p = E->position().toPoint();
    e.X = p.x();
    e.Y = p.y();
    e.Button = ButtonOf(E->button());
    e.Modifiers = ModifiersOf(E->modifiers(), E->buttons());
    Send(e);
  }
  void Key(TEventKind Kind, QKeyEvent* E) {
    TEvent e;
    e.Kind = Kind;
    e.VirtualKey = VirtualKeyOf(E->key(), E->modifiers());
    // Applies to the press and to the release alike, so the program never sees one without the
    // other for such a key.
    if (!e.VirtualKey) return;
    // X11 and Wayland keymaps number keys 8 higher than the kernel does: the A key arrives as 38
    // and becomes 30, which is also its PC scan code. Smaller values, such as the 0 of a synthetic
    // event, give 0 rather than wrapping around.
    e.ScanCode = E->nativeScanCode() >= 8 ? E->nativeScanCode() - 8 : 0;
    e.AutoRepeat = E->isAutoRepeat();
    // A key event knows nothing of the mouse, so the held buttons are asked of the application.
    e.Modifiers = ModifiersOf(E->modifiers(), QGuiApplication::mouseButtons());
    if (Kind == TEventKind::KeyDown) {
      // Printable text is passed on as UTF-8. For the four keys named below, the virtual key has
      // the same number as the control character, so Return gives 13 and Shift+Tab, which arrives
      // as Key_Backtab, gives 9. Any other control text, such as that of Ctrl+C, leaves Text
      // empty.
      QString text = E->text();
      // Control characters come from the key itself (Return, Tab, Escape, Backspace).
      if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F)
        e.Text = text.toStdString();
      else if (e.VirtualKey == VK_RETURN || e.VirtualKey == VK_TAB || e.VirtualKey == VK_ESCAPE ||
               e.VirtualKey == VK_BACK)
        e.Text = std::string(1, char(e.VirtualKey));
    }
    Send(e);
  }
  void Send(TEvent& E);

  // The presentation must outlive its windows, since every event goes through this reference.
  TQtPresentation& FOwner;
  HWND FHandle;
  // The picture last set, null until the first one comes. Repaints asked for by the desktop are
  // served from it without going back to the program.
  TFramePtr FFrame;
};

// Does two jobs: it carries out the program's window calls, and it is the loop the main thread
// sleeps in. Calls that only change something go through OnGui and may finish later; Tray,
// CursorPos and ClipboardText need an answer and use RunOnMainThread. Snapshot and the dialogs
// touch widgets directly, so they must be called on the GUI thread.
class TQtPresentation : public TPresentation, public TMainThreadEventLoop {
 public:
  // Must run on the main thread: Qt takes the thread that creates the QApplication as its GUI
  // thread.
  explicit TQtPresentation(bool Offscreen) : FOffscreen(Offscreen) {
    // QApplication keeps references to the count and the argument array for as long as it lives,
    // so they are static rather than local.
    static int argc = 1;
    static char name[] = "tollimar";
    static char* argv[] = {name, nullptr};
    FApp = new QApplication(argc, argv);
    // The program ends by its own quit message; hiding or closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Kept so that Wake can reach the dispatcher from another thread without a lookup.
    FDispatcher = QAbstractEventDispatcher::instance(FApp->thread());
    // Nothing is connected to this timer: its expiry is merely an event that ends the wait in
    // WaitForWork.
    FWaitTimer = new QTimer;
    FWaitTimer->setSingleShot(true);
    FTick = new QTimer;
    // 16 ms gives about 60 ticks a second. The timer runs only while UpdateTick finds a visible
    // window.
    FTick->setInterval(16);
    QObject::connect(FTick, &QTimer::timeout, [this] {
      if (FSink) FSink->FrameTick();
    });
    // The platform's message waits on the main thread sleep in Qt's loop from now on.
    SetMainThreadEventLoop(this);
  }
  ~TQtPresentation() override {
    // Comes first, so that no message wait can enter this object while it is being taken apart.
    SetMainThreadEventLoop(nullptr);
    // Windows already given to DestroyWindow are no longer in the map, so none is deleted twice.
    for (auto& entry : FWindows) delete entry.second;
    delete FTick;
    delete FWaitTimer;
    // The application object stays: Qt does not take kindly to a second one.
  }

  const char* Name() const override { return "qt"; }
  bool Interactive() const override { return !FOffscreen; }

  void CreateWindow(HWND Window, const TWindowParams& Params) override {
    OnGui([this, Window, Params] {
      // A second call for the same handle changes nothing; the first window stays as it is.
      if (FWindows.count(Window)) return;
      Qt::WindowFlags flags = Qt::Window;
      // A window without a frame is a pop-up (a menu, a hint, a dropped list) when it is a
      // tool window, else a window of the application that draws its own frame: that one
      // takes the focus and the desktop can make it an icon.
      if (Params.Popup && Params.ToolWindow)
        flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
      else if (Params.Popup)
        flags = Qt::Window | Qt::FramelessWindowHint;
      else if (Params.ToolWindow)
        flags = Qt::Tool;
      if (!Params.Sizeable && !Params.Popup) flags |= Qt::MSWindowsFixedSizeDialogHint;
      if (Params.StayOnTop) flags |= Qt::WindowStaysOnTopHint;
      // An owned window is a dialog of its owner: the desktop keeps it above the owner.
      auto* owner = Params.Owner ? Find(Params.Owner) : nullptr;
      // Only the type bits are compared and replaced, so a tool window keeps its type and hints
      // such as frameless or stay-on-top survive the change. If the owner is not known here, the
      // window stays an independent one.
      if (owner && (flags & Qt::WindowType_Mask) == Qt::Window) flags = (flags & ~Qt::WindowType_Mask) | Qt::Dialog;
      auto* w = new TQtWindow(*this, Window, flags);
      w->setWindowTitle(QString::fromStdString(Params.Title));
      // A pop-up has no frame to size it by, yet its owner sizes it (a list widened when it
      // drops): only a fixed dialog is held to its size.
      Place(w, Params.Client, !(flags & Qt::MSWindowsFixedSizeDialogHint));
      if (owner) {
        // winId() forces the native window into being; until then windowHandle() returns null and
        // there would be nothing to link.
        w->winId();
        owner->winId();
        w->windowHandle()->setTransientParent(owner->windowHandle());
      }
      FWindows[Window] = w;
    });
  }
  void DestroyWindow(HWND Window) override {
    OnGui([this, Window] {
      auto it = FWindows.find(Window);
      if (it == FWindows.end()) return;
      // The call may come from a handler of this very widget, for instance a menu closed by a
      // click on it, so the widget is only hidden and marked for deletion. Erasing the entry at
      // once makes later calls with this handle do nothing.
      it->second->hide();
      it->second->deleteLater();
      FWindows.erase(it);
      UpdateTick();
    });
  }
  void SetTitle(HWND Window, const std::string& Title) override {
    OnGui([this, Window, Title] {
      if (auto* w = Find(Window)) w->setWindowTitle(QString::fromStdString(Title));
    });
  }
  void SetBounds(HWND Window, const RECT& Client) override {
    OnGui([this, Window, Client] {
      // The window flag remembers what CreateWindow decided: a fixed window needs its size limits
      // moved along, while a sizeable one must not be given any.
      if (auto* w = Find(Window)) Place(w, Client, !(w->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
    });
  }
  void Show(HWND Window, bool Visible, bool Activate) override {
    OnGui([this, Window, Visible, Activate] {
      auto* w = Find(Window);
      if (!w) return;
      w->Syncing = true;
      if (!Visible) {
        w->hide();
      } else {
        // Qt reads this attribute while showing the window, so it has to be set before show().
        w->setAttribute(Qt::WA_ShowWithoutActivating, !Activate);
        w->show();
        if (Activate) w->activateWindow();
      }
      w->Syncing = false;
      UpdateTick();
    });
  }
  void SetIconic(HWND Window, bool Iconic) override {
    OnGui([this, Window, Iconic] {
      auto* w = Find(Window);
      if (!w) return;
      // The other state bits are kept, so a maximized window comes back maximized from its icon.
      const Qt::WindowStates others = w->windowState() & ~Qt::WindowMinimized;
      // showMinimized() would make a hidden window appear, so for one only the state is recorded,
      // to take effect when it is shown.
      if (!w->isVisible()) {
        w->setWindowState(Iconic ? (others | Qt::WindowMinimized) : others);
      } else if (Iconic) {
        w->showMinimized();
      } else if (w->windowState() & Qt::WindowMinimized) {
        w->setWindowState(others);
        w->show();
        w->raise();
        w->activateWindow();
      }
      UpdateTick();
    });
  }
  void SetStayOnTop(HWND Window, bool StayOnTop) override {
    OnGui([this, Window, StayOnTop] {
      if (auto* w = Find(Window)) {
        // Changing a window flag makes Qt hide the window, so its visibility is noted first and
        // restored afterwards. Syncing keeps the moves and sizes this causes from reaching the
        // program as the user's doing.
        bool shown = w->isVisible();
        w->Syncing = true;
        w->setWindowFlag(Qt::WindowStaysOnTopHint, StayOnTop);
        if (shown) w->show();
        w->Syncing = false;
      }
    });
  }
  void Present(HWND Window, TFramePtr Frame) override {
    OnGui([this, Window, Frame] {
      // A frame may still be queued from another thread when its window is destroyed; Find then
      // gives null and the frame is dropped.
      if (auto* w = Find(Window)) w->SetFrame(Frame);
    });
  }
  void SetCursor(HWND Window, HCURSOR Cursor) override {
    OnGui([this, Window, Cursor] {
      if (auto* w = Find(Window)) w->setCursor(CursorOf(Cursor));
    });
  }

  bool Snapshot(HWND Window, TFrame& Frame) override {
    auto* w = Find(Window);
    if (!w || !w->isVisible()) return false;
    // grab() has the widget paint itself into a pixmap, so the result is what paintEvent draws,
    // whatever covers the window on the screen.
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Frame.Width = image.width();
    Frame.Height = image.height();
    Frame.Pixels.resize(size_t(Frame.Width) * size_t(Frame.Height));
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(&Frame.Pixels[size_t(y) * Frame.Width], image.constScanLine(y), size_t(Frame.Width) * 4);
    // This Qt format sets the unused top byte to 0xFF; clearing it leaves plain 0x00RRGGBB values.
    for (auto& p : Frame.Pixels) p &= 0xFFFFFF;
    return true;
  }

  RECT ScreenRect() const override {
    std::lock_guard<std::mutex> guard(FLock);
    // A right edge of 0 means the screen has not been read yet. Only the GUI thread may ask Qt;
    // another thread that comes earlier gets the default size returned below, which is not stored,
    // so the real size can still replace it.
    if (FScreen.right == 0 && OnGuiThread()) {
      QScreen* screen = QGuiApplication::primaryScreen();
      QRect r = screen ? screen->geometry() : QRect(0, 0, 1280, 1024);
      // The right and bottom edges are exclusive, so they are added up: QRect::right() would give
      // 1919 for a screen 1920 wide, where 1920 is wanted.
      FScreen = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    return FScreen.right ? FScreen : RECT{0, 0, 1280, 1024};
  }
  POINT CursorPos() const override {
    POINT p{};
    // The lambda writes to a local variable by reference, so this relies on the call having run by
    // the time RunOnMainThread returns; a merely queued call would not do. Tray and ClipboardText
    // depend on the same.
    RunOnMainThread([&] {
      QPoint q = QCursor::pos();
      p = POINT{q.x(), q.y()};
    });
    return p;
  }
  void SetCursorPos(POINT Pos) override {
    OnGui([Pos] { QCursor::setPos(Pos.x, Pos.y); });
  }
  bool Tray(TTrayAction Action, const TTrayIcon& Icon) override {
    bool ok = false;
    RunOnMainThread([&] {
      // The window and the id together name an icon, so one window can have several. Adding a pair
      // that exists, or changing or deleting one that does not, returns false.
      const auto key = std::make_pair(Icon.Window, Icon.Id);
      auto it = FTrayIcons.find(key);
      switch (Action) {
        case TTrayAction::Add: {
          if (it != FTrayIcons.end() || !QSystemTrayIcon::isSystemTrayAvailable()) return;
          QIcon picture = QApplication::windowIcon();
          if (picture.isNull()) picture = QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
          auto* tray = new QSystemTrayIcon(picture);
          tray->setToolTip(QString::fromStdString(Icon.Tip));
          // The connection outlives this call, so it holds its own copy of Icon. An icon has no
          // TQtWindow behind it, so the handle is filled in by hand and the event goes to Deliver
          // directly. Reasons other than the three below, such as a middle click, are not
          // reported.
          QObject::connect(tray, &QSystemTrayIcon::activated, [this, Icon](QSystemTrayIcon::ActivationReason Why) {
            TEvent e;
            e.Kind = TEventKind::TrayMouse;
            e.Window = Icon.Window;
            e.TrayId = Icon.Id;
            if (Why == QSystemTrayIcon::Trigger)
              e.TrayMessage = WM_LBUTTONDOWN;
            else if (Why == QSystemTrayIcon::DoubleClick)
              e.TrayMessage = WM_LBUTTONDBLCLK;
            else if (Why == QSystemTrayIcon::Context)
              e.TrayMessage = WM_RBUTTONDOWN;
            else
              return;
            Deliver(e);
          });
          tray->show();
          FTrayIcons[key] = tray;
          ok = true;
          return;
        }
        case TTrayAction::Modify:
          if (it == FTrayIcons.end()) return;
          it->second->setToolTip(QString::fromStdString(Icon.Tip));
          ok = true;
          return;
        case TTrayAction::Delete:
          if (it == FTrayIcons.end()) return;
          delete it->second;
          FTrayIcons.erase(it);
          ok = true;
          return;
      }
    });
    return ok;
  }
  std::string ClipboardText() const override {
    std::string text;
    RunOnMainThread([&] { text = QGuiApplication::clipboard()->text().toStdString(); });
    return text;
  }
  void SetClipboardText(const std::string& Text) override {
    OnGui([Text] { QGuiApplication::clipboard()->setText(QString::fromStdString(Text)); });
  }
  void Beep(UINT) override {
    OnGui([] { QApplication::beep(); });
  }
  int32_t MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type) override {
    // The log keeps what the user was told.
    LogMessage("MessageBox: " + Caption + ": " + Text);
    // Returns at once after logging, since nobody could press a button there and the modal loop
    // would never end.
    if (FOffscreen) return IDOK;
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(Caption));
    box.setText(QString::fromStdString(Text));
    // Type packs several choices into one number: 0x24 has 0x20 in this field, the question icon,
    // and 4 in the lowest one, the Yes and No buttons.
    switch (Type & 0xF0) {
      case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    }
    struct TButton {
      QMessageBox::StandardButton Qt;
      int32_t Answer;
    };
    // The order matters: the last entry is the answer when no clicked button can be matched at the
    // end.
    std::vector<TButton> buttons;
    switch (Type & 0x0F) {
      case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
      case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
      case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
      default: buttons = {{QMessageBox::Ok, IDOK}};
    }
    QMessageBox::StandardButtons set;
    for (auto& b : buttons) set |= b.Qt;
    box.setStandardButtons(set);
    // The Dialog flag has to be given again: setParent without it would turn the box into a child
    // drawn inside its owner.
    if (auto* owner = Find(Owner)) box.setParent(owner, Qt::Dialog);
    if (!RunQtModal(box)) return IDCANCEL;
    auto clicked = box.standardButton(box.clickedButton());
    for (auto& b : buttons)
      if (b.Qt == clicked) return b.Answer;
    // Reached when the box closes without one of its buttons. OK and Cancel then give IDCANCEL,
    // and a box with OK alone gives IDOK.
    return buttons.back().Answer;
  }

  bool ChooseColor(HWND Owner, COLORREF& Color, COLORREF (&Custom)[16], bool) override {
    // Nobody could answer on the offscreen platform: as for message boxes, logged.
    if (FOffscreen) {
      LogMessage("ChooseColor: cancelled on the offscreen platform");
      return false;
    }
    // A COLORREF has red in its lowest byte and blue in the third: 0x00C8D0D4 is red 0xD4, green
    // 0xD0, blue 0xC8. The shifts further down put it together again the same way.
    auto qcolor = [](COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); };
    // Qt keeps one set of custom colours for the whole process, so the caller's sixteen are loaded
    // before each use.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, qcolor(Custom[i]));
    // Qt's own dialog, the same on every desktop; it always shows its custom colours.
    QColorDialog dialog(qcolor(Color), Find(Owner));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (!RunQtModal(dialog)) return false;
    // Copied back before the answer is looked at: custom colours the user has defined are kept
    // even on Cancel, while Color changes only on OK. If the program quits meanwhile, neither is
    // touched.
    for (int i = 0; i < 16; ++i) {
      QColor c = QColorDialog::customColor(i);
      Custom[i] = COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
    }
    if (dialog.result() != QDialog::Accepted) return false;
    QColor chosen = dialog.selectedColor();
    Color = COLORREF(chosen.red()) | (COLORREF(chosen.green()) << 8) | (COLORREF(chosen.blue()) << 16);
    return true;
  }

  bool ChooseFile(HWND Owner, TFileChoice& C) override {
    if (FOffscreen) {
      LogMessage("ChooseFile: cancelled on the offscreen platform");
      return false;
    }
    QFileDialog dialog(Find(Owner), QString::fromStdString(C.Title), QString::fromStdString(C.InitialDir));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(C.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Selecting several files is possible only when opening files that must exist; in the other
    // cases the user may type a new name.
    if (C.Save || !C.MustExist)
      dialog.setFileMode(QFileDialog::AnyFile);
    else
      dialog.setFileMode(C.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!C.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt reads the patterns from the last parentheses of a filter, separated by blanks.
    QStringList filters;
    for (auto& f : C.Filters) {
      QString patterns = QString::fromStdString(f.second);
      // A filter such as {"Pictures", "*.bmp;*.png"} becomes "Pictures (*.bmp *.png)".
      patterns.replace(';', ' ');
      filters << QString::fromStdString(f.first) + " (" + patterns + ")";
    }
    if (!filters.isEmpty()) {
      dialog.setNameFilters(filters);
      // FilterIndex counts from 1. It is clamped to the list, so with three filters 0 selects the
      // first and 5 the third.
      int index = std::clamp(C.FilterIndex, 1, int(filters.size()));
      dialog.selectNameFilter(filters[index - 1]);
    }
    if (!C.Files.empty()) dialog.selectFile(QString::fromStdString(C.Files.front()));
    if (!RunQtModal(dialog) || dialog.result() != QDialog::Accepted) return false;
    // C is first changed here, after the user has accepted; a cancelled dialog leaves the caller's
    // choice as it was.
    C.Files.clear();
    for (const QString& f : dialog.selectedFiles()) C.Files.push_back(f.toStdString());
    // Back to counting from 1; should the selected filter not be found, indexOf gives -1 and the
    // index becomes 0.
    if (!filters.isEmpty()) C.FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return !C.Files.empty();
  }

  bool ChooseFont(HWND Owner, TFontChoice& C) override {
    if (FOffscreen) {
      LogMessage("ChooseFont: cancelled on the offscreen platform");
      return false;
    }
    QFont start(QString::fromStdString(C.Face));
    // Without a positive height the font keeps Qt's default size.
    if (C.PixelHeight > 0) start.setPixelSize(C.PixelHeight);
    start.setBold(C.Bold);
    start.setItalic(C.Italic);
    start.setUnderline(C.Underline);
    start.setStrikeOut(C.StrikeOut);
    QFontDialog dialog(start, Find(Owner));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (!RunQtModal(dialog) || dialog.result() != QDialog::Accepted) return false;
    QFont chosen = dialog.selectedFont();
    C.Face = chosen.family().toStdString();
    // A size in points is turned into pixels at the screen's resolution.
    int pixels = chosen.pixelSize();
    // A font sized in points reports -1 pixels. There are 72 points to the inch, so 12 points at
    // 96 dpi give 12 * 96 / 72 = 16; the added 0.5 rounds to the nearest pixel.
    if (pixels <= 0) {
      double dpi = FApp->primaryScreen() ? FApp->primaryScreen()->logicalDotsPerInchY() : 96.0;
      pixels = int(chosen.pointSizeF() * dpi / 72.0 + 0.5);
    }
    C.PixelHeight = pixels;
    C.Bold = chosen.bold();
    C.Italic = chosen.italic();
    C.Underline = chosen.underline();
    C.StrikeOut = chosen.strikeOut();
    return true;
  }

  // Queues the call even when made on the GUI thread, so it never runs inside the caller; calls
  // posted by one thread run in the order they were posted. OnGui differs in running at once when
  // it can.
  void Post(std::function<void()> Call) override {
    QMetaObject::invokeMethod(FApp, std::move(Call), Qt::QueuedConnection);
    // Work for the main thread: virtual time must not pass it by.
    if (!OnGuiThread()) WakeMainThread();
  }

  bool HasEventLoop() const override { return true; }
  void WaitForWork(DWORD TimeoutMs) override {
    // An endless wait leaves the timer off, and only an event or Wake ends it. The limit is there
    // because QTimer takes a signed int.
    if (TimeoutMs != INFINITE) FWaitTimer->start(int(std::min<DWORD>(TimeoutMs, 0x7FFFFFFF)));
    // Sleeps until at least one event has come, handles what is there and returns, so the caller
    // can look at its message queue again.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // If something else ended the wait, a timer left running would cut a later one short.
    FWaitTimer->stop();
    DeleteDestroyedWindows();
  }
  // Thread-safe, and only signals: fit for the kernel's wake-ups.
  void Wake() override {
    if (FDispatcher) FDispatcher->wakeUp();
  }
  void ProcessPending() override {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    DeleteDestroyedWindows();
  }
  // The program's loops never run Qt's own, which alone deletes what deleteLater left: a
  // destroyed window (its widget, its picture) would stay for good. They go here, where
  // no event of a window is being handled.
  void DeleteDestroyedWindows() {
    // A handler may run a message loop of its own, as RunQtModal does, and so get here while its
    // widget is still on the stack. The deletion then waits until the outermost handler has
    // returned. The null receiver means every object with a deletion pending.
    if (WindowEventDepth == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Events of the windows being handled now, nested ones counted.
  int WindowEventDepth = 0;
  void Sleep(DWORD TimeoutMs) override { WaitForWork(TimeoutMs); }

  void SendInput(const TEvent& E) override {
    // The event is copied because the call may run after the caller has gone on, and the lambda is
    // mutable because Deliver takes a reference it may change.
    OnGui([this, event = E]() mutable {
      auto* w = Find(event.Window);
      if (!w) return;
      if (event.Kind == TEventKind::DropFiles) {
        // Through Qt's drop path, as a desktop's drop arrives: Qt hands a drop only to
        // the widget that took the drag when it entered.
        QMimeData data;
        // The data can live on the stack because sendEvent returns only after the event is
        // handled; a posted event would be left pointing at it.
        data.setData("text/uri-list", UriListOf(event.Files));
        QPointF at(event.X, event.Y);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
        return;
      }
      // Posted, not sent, so injected input waits its turn in Qt's queue and then passes through
      // the same handlers as the user's. Kinds with no Qt counterpart here, such as the wheel, go
      // straight to the sink.
      if (QEvent* q = ToQtEvent(event, w))
        QCoreApplication::postEvent(w, q);
      else
        Deliver(event);
    });
  }

  // Null for a handle never created or already destroyed; the callers treat that as nothing to do.
  // The map has no lock, so it belongs to the GUI thread.
  TQtWindow* Find(HWND Window) {
    auto it = FWindows.find(Window);
    return it == FWindows.end() ? nullptr : it->second;
  }
  void Deliver(TEvent& E) {
    // Until a sink is set, events are dropped.
    if (FSink) FSink->Event(E);
  }

 private:
  // Runs the call at once on the GUI thread, else queues it and returns before it has run. That is
  // why the lambdas passed in capture by value; a reference to an argument could be dead by then.
  template <typename F>
  void OnGui(F Call) {
    if (OnGuiThread())
      Call();
    else
      Post(std::function<void()>(std::move(Call)));
  }
  void Place(TQtWindow* W, const RECT& Client, bool Sizeable) {
    W->Syncing = true;
    // An empty or inverted rectangle still gives a 1 x 1 window.
    int width = std::max<int>(1, Client.right - Client.left), height = std::max<int>(1, Client.bottom - Client.top);
    if (!Sizeable) W->setFixedSize(width, height);
    W->resize(width, height);
    W->move(Client.left, Client.top);
    W->Syncing = false;
  }
  // Must be called after anything that can change a window's visibility. Stopping the timer when
  // no window is visible lets an idle program sleep instead of waking 60 times a second.
  void UpdateTick() {
    bool any = false;
    for (auto& entry : FWindows) any = any || entry.second->isVisible();
    if (any && !FTick->isActive()) FTick->start();
    if (!any) FTick->stop();
  }
  QCursor CursorOf(HCURSOR Cursor) {
    // Each handle is looked up and decoded once; a failure is kept too, as the arrow, so a bad
    // cursor is not tried again at every change.
    auto it = FCursors.find(Cursor);
    if (it != FCursors.end()) return it->second;
    QCursor result(Qt::ArrowCursor);
    TCursorResource info;
    if (!Cursor) {
      result = QCursor(Qt::ArrowCursor);
    } else if (GetCursorResource(Cursor, info)) {
      // Without a module it is one of the system's stock cursors, known by id; otherwise Data
      // holds a cursor file to decode.
      if (!info.Module)
        result = QCursor(StockShape(info.Id));
      else if (!DecodeCursorFile(static_cast<const uint8_t*>(info.Data), info.Size, result))
        result = QCursor(Qt::ArrowCursor);
    }
    FCursors[Cursor] = result;
    return result;
  }

  QApplication* FApp = nullptr;
  QAbstractEventDispatcher* FDispatcher = nullptr;
  QTimer* FWaitTimer = nullptr;
  QTimer* FTick = nullptr;
  bool FOffscreen = false;
  std::map<HWND, TQtWindow*> FWindows;
  std::map<HCURSOR, QCursor> FCursors;
  std::map<std::pair<HWND, uint32_t>, QSystemTrayIcon*> FTrayIcons;
  // Guards FScreen, which any thread may read through ScreenRect. Both are mutable because that
  // method is const and fills the value in on first use.
  mutable std::mutex FLock;
  mutable RECT FScreen{};
};

bool TQtWindow::event(QEvent* E) {
  // A count rather than a flag: a handler that runs its own loop lets further window events in,
  // and when those return the outer one is still active, so the count goes from 2 to 1 and not to
  // 0.
  ++FOwner.WindowEventDepth;
  const bool Done = QWidget::event(E);
  --FOwner.WindowEventDepth;
  return Done;
}

// Every event a window reports passes here and gets its handle, so the handlers need not fill it
// in.
void TQtWindow::Send(TEvent& E) {
  E.Window = FHandle;
  FOwner.Deliver(E);
}

// Whether an X server answers at the display named: asked through the XCB library
// (loaded by name) before Qt is started, since Qt ends the process when it cannot
// connect. The probe's connection stays open until Qt has connected: an X server
// that loses its last client resets itself, and refuses connections while it does.
class TX11Probe {
 public:
  bool Connect(const char* Display, std::string& Error) {
    FLibrary = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!FLibrary) {
      Error = "the X11 client library (libxcb.so.1) is missing";
      return false;
    }
    using TConnect = void* (*)(const char*, int*);
    using THasError = int (*)(void*);
    auto connect = reinterpret_cast<TConnect>(dlsym(FLibrary, "xcb_connect"));
    auto hasError = reinterpret_cast<THasError>(dlsym(FLibrary, "xcb_connection_has_error"));
    FDisconnect = reinterpret_cast<TDisconnect>(dlsym(FLibrary, "xcb_disconnect"));
    bool ok = false;
    if (connect && hasError && FDisconnect) {
      // xcb_connect returns an object even when the connection fails, so the error has to be asked
      // for separately. That object must still be released, which is why it is stored before the
      // check.
      FConnection = connect(Display, nullptr);
      ok = FConnection && hasError(FConnection) == 0;
    }
    if (!ok) Error = std::string("cannot open the display \"") + Display + "\"";
    return ok;
  }
  ~TX11Probe() {
    // Disconnecting comes before unloading, as the function called lives in the library.
    if (FConnection && FDisconnect) FDisconnect(FConnection);
    if (FLibrary) dlclose(FLibrary);
  }

 private:
  using TDisconnect = void (*)(void*);
  void* FLibrary = nullptr;
  void* FConnection = nullptr;
  TDisconnect FDisconnect = nullptr;
};

// Settles on a platform, checks that it can be reached and only then creates the presentation; the
// environment must be ready before that, because the QApplication constructor reads it. On failure
// it returns null with the reason in Error.
std::unique_ptr<TPresentation> MakeQtPresentation(std::string& Error) {
  // Pixels are pixels: bevels, XOR lines and hit tests land where the code puts them.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A platform set from outside is respected; the choice below is made only when there is none.
  std::string chosen = platform ? platform : "";
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (chosen.empty()) {
    // X11 first (also under XWayland): cursor placement, clipping and stay-on-top need it.
    if (display && *display)
      chosen = "xcb";
    else if (wayland && *wayland)
      chosen = "wayland";
    else {
      Error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
      return nullptr;
    }
    setenv("QT_QPA_PLATFORM", chosen.c_str(), 1);
  }
  // Declared at function level so that it is destroyed on return, after the presentation's
  // constructor has made Qt's own connection. For other platforms it stays unused and its
  // destructor does nothing.
  TX11Probe probe;
  // Compared by prefix because Qt allows options after the name, separated by a colon.
  if (chosen.rfind("xcb", 0) == 0) {
    // Possible when the platform was set to xcb from outside without a display to go with it.
    if (!display || !*display) {
      Error = "no display: DISPLAY is not set";
      return nullptr;
    }
    if (!probe.Connect(display, Error)) return nullptr;
  }
  bool offscreen = chosen.rfind("offscreen", 0) == 0 || chosen.rfind("minimal", 0) == 0;
  auto presentation = std::make_unique<TQtPresentation>(offscreen);
  // Returning here destroys the presentation again, which also takes its event loop back out of
  // the platform's message waits.
  if (!QGuiApplication::primaryScreen()) {
    Error = "the display has no screen";
    return nullptr;
  }
  return presentation;
}

}  // namespace

// The module's one export: the platform loads this library when a program asks for Qt.
extern "C" [[gnu::visibility("default")]] std::unique_ptr<TPresentation> MMMakePresentation(std::string& Error) {
  // The caller owns the result; null means that Error says why.
  return MakeQtPresentation(Error);
}
