#pragma once
// Menus: menu items and the pop-up menu. A pop-up menu is a raster window of this
// library (a top-level pop-up drawn through the GDI stand-in), shown modally at a screen
// point and driven by the mouse and the keys: a click on an enabled item, or Enter on
// the highlighted one, chooses it; Escape or a press outside the menu closes it. An item
// with items of its own opens them as a submenu beside it (pointer, Right or Enter; Left
// or Escape closes it again). The chosen item's OnClick runs before Popup returns. The
// same on every presentation.
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

class TMenuItem : public TComponent {
  MM_DECLARE_CLASS(TMenuItem, TComponent)
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // "-" makes a separator line.
  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the radio items of the same group beside it.
  void SetChecked(bool Value);
  // A radio item shows its check as a dot.
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value) { FRadioItem = Value; }
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t Value) { FGroupIndex = Value; }
  // The default item (the one a double click would choose).
  bool Default() const { return FDefault; }
  void SetDefault(bool Value) { FDefault = Value; }
  bool IsLine() const { return FCaption == "-"; }

  // The items below this one, which owns them.
  int32_t Count() const { return int32_t(FItems.size()); }
  TMenuItem* Items(int32_t Index) const { return FItems[size_t(Index)]; }
  void Add(TMenuItem* Item);
  void Remove(TMenuItem* Item);
  TMenuItem* Parent() const { return FParent; }

  // Fires OnClick.
  virtual void Click();
  TNotifyEvent OnClick;

 private:
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  bool FRadioItem = false;
  uint8_t FGroupIndex = 0;
  bool FDefault = false;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
};

class TMenu : public TComponent {
  MM_DECLARE_CLASS(TMenu, TComponent)
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;
  // The root item; the menu's items are its children.
  TMenuItem* Items() const { return FItems; }

 private:
  TMenuItem* FItems;
};

// The high bits of an item's Tag: a collapsible item, one currently shown, and the item
// that expands a collapsed menu. A collapsible item that is not shown is left out of
// the menu when it opens. A negative Tag is a value of the item's own and marks nothing.
inline constexpr int32_t MenuTagCollapsible = 0x10000;
inline constexpr int32_t MenuTagShown = 0x20000;
inline constexpr int32_t MenuTagExpand = 0x40000;
// An optional item as a menu is made: collapsible, shown until a menu collapses it.
inline constexpr int32_t MenuTagOptional = MenuTagCollapsible | MenuTagShown;
// The Tag's own value below the marks.
inline constexpr int32_t MenuTagValueMask = 0xFFFF;
inline bool MenuTagHas(const TMenuItem* Item, int32_t Mark) { return Item->Tag() >= 0 && (Item->Tag() & Mark); }
inline bool MenuItemCollapsed(const TMenuItem* Item) {
  return MenuTagHas(Item, MenuTagCollapsible) && !MenuTagHas(Item, MenuTagShown);
}

class TPopupMenu : public TMenu {
  MM_DECLARE_CLASS(TPopupMenu, TMenu)
 public:
  explicit TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

  // Shows the menu with its top-left corner at the screen point (kept on the screen) and
  // returns when it closes, after the chosen item's OnClick.
  virtual void Popup(int32_t X, int32_t Y);
  // The component the menu was last popped up for.
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* Value);
  // Pops up by itself on a right click of a control whose PopupMenu it is.
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool Value) { FAutoPopup = Value; }
  // The menu's window while it is shown (null otherwise).
  HWND Window() const { return FWindow; }
  // The screen point of the last Popup, where TrackPopupMenu-style reopening shows it.
  TPoint PopupPoint() const { return FPopupPoint; }

  TNotifyEvent OnPopup;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TComponent* FPopupComponent = nullptr;
  bool FAutoPopup = true;
  HWND FWindow = nullptr;
  TPoint FPopupPoint{0, 0};
};

// The cool menu pack: items with a look of their own (font, colours, text alignment,
// option bits, bevels) that the pop-up menu's window applies when it draws them, and a
// menu that hands one look to every item at once.
enum TCoolBevelCut : uint8_t { cbvNone, cbvLowered, cbvRaised };
enum TCoolBevelStyle : uint8_t { bsBevelNone, bsBevelInner, bsBevelOuter, bsBevelBoth };
enum TCoolBevelType : uint8_t { btRectangle, btRoundRect };
// Text alignment: 0 left, 1 right, 2 centre; values above 2 mean left with the text
// clear of the image column.
// Option bits. omDrawBarIfNeeded: the selected item's bar runs across the whole row,
// its check column too; without it the bar starts at the text and the check column
// keeps the normal colour.
inline constexpr int32_t omDrawBarIfNeeded = 0x10;
inline constexpr int32_t omBevelOnlyIfSel = 0x400;

// The fields one look call may set; the mask's bits pick them.
struct TGlobalParameters {
  TFont* Font = nullptr;  // copied, not kept
  TColor NormColor = clMenu;
  TColor SelColor = clHighlight;
  TColor TrColor = clSilver;
  TColor SelTextColor = clHighlightText;  // goes with SelColor
  int32_t ImageSize = 16;
  int32_t TextAlign = 0;
  int32_t ImageIndex = -1;
  int32_t Options = 0;
  bool Shadow = false;
  std::string SeparatorText;
  TCoolBevelCut BevelInner = cbvNone, BevelOuter = cbvNone;
  TCoolBevelStyle BevelStyle = bsBevelNone;
  TCoolBevelType BevelType = btRectangle;
};
inline constexpr uint32_t gpFont = 0x1, gpNormColor = 0x2, gpSelColor = 0x4, gpTrColor = 0x8, gpImageSize = 0x10,
                          gpTextAlign = 0x20, gpImageIndex = 0x40, gpOptions = 0x80, gpShadow = 0x100,
                          gpSeparatorText = 0x200, gpBevelInner = 0x400, gpBevelOuter = 0x800, gpBevelStyle = 0x1000,
                          gpBevelType = 0x2000;

class TCoolMenuItem : public TMenuItem {
  MM_DECLARE_CLASS(TCoolMenuItem, TMenuItem)
 public:
  explicit TCoolMenuItem(TComponent* AOwner);
  ~TCoolMenuItem() override;
  // The item's look: the fields of TGlobalParameters (Font is the item's own).
  TFont* Font() const { return FFont; }
  TGlobalParameters Look;
  // Takes the fields the mask picks.
  void ApplyParameters(const TGlobalParameters& Params, uint32_t Mask);
  // The item's picture, drawn left of its caption (empty: none); a transparent picture
  // lets the row show through its see-through colour. A picture taller than the row is
  // drawn shrunk to fit it.
  TBitmap* Bitmap() const { return FBitmap; }
  // Copies Value; nil removes the picture.
  void SetBitmap(TBitmap* Value) { FBitmap->Assign(Value); }

 private:
  TFont* FFont;
  TBitmap* FBitmap;
};

class TCoolMenu : public TPopupMenu {
  MM_DECLARE_CLASS(TCoolMenu, TPopupMenu)
 public:
  explicit TCoolMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}
  // Every cool item of the menu, at any depth, takes the fields the mask picks.
  void SetGlobalParameters(const TGlobalParameters& Params, uint32_t Mask);
};
