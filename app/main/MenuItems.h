#pragma once
// The items the window's and the rooms' menus make at run time.
#include <cstdint>
#include <string>

#include "rtl/Classes.h"

class TMenuItem;

// Appends an item owned by Owner below Parent (a menu's Items() or a submenu) and returns
// it: a cool item, so that a cool menu's look reaches it, unless Plain. A separator ("-")
// or a submenu's head passes no Click.
TMenuItem* AddMenuItem(TComponent* Owner, TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                       const TNotifyEvent& Click, int32_t Tag = 0, bool Plain = false);
