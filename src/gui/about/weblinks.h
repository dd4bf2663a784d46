#pragma once
// The maker's pages, opened in the default web browser. Whether the browser starts is not looked at.

#include <QString>

namespace MakerPages {
inline constexpr char home[] = "";
inline constexpr char forum[] = "/index.php?action=forum";
inline constexpr char donate[] = "/pages/varno.html#donate";
inline constexpr char downloads[] = "/index.php?action=downloads";
} // namespace MakerPages

// Opens the maker's server address (makerServer()) followed by one of the paths above.
void openMakerPage(const QString &server, const char *pathAndQuery);
