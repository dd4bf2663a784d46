#pragma once
// The maker's pages, opened in the default web browser. Whether the browser starts is not looked at.

#include <QString>

// Opens the maker's server address followed by `pathAndQuery` (empty: the server's root).
void openMakerPage(const QString &pathAndQuery);
