#pragma once
// The slave window's pop-up menu: the slave's own settings (name, address,
// update mode and time, layout, serial connection), the version request and
// closing. The menu and its handlers are members of TMDIChild (app/Slave.h);
// this unit builds the menu, prepares it each time it opens and holds the
// handlers. Main thread only.
//
// "Safe Mode Settings" and "Unit Conversion" open windows of their own; until
// those windows exist the two items stay disabled.
#include <cstddef>
#include <string>

namespace slavemenu {

// Longest name kept whole; a longer one keeps ShortNameLength characters
// followed by "..".
inline constexpr std::size_t LongestWholeName = 24;
inline constexpr std::size_t ShortNameLength = 22;

// The name as the "Name" item stores it: a name of 25 characters or more
// becomes its first 22 characters and "..".
std::string ShortenSlaveName(const std::string& name);

}  // namespace slavemenu
