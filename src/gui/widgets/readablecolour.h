#pragma once
// Colours that stay readable on whatever palette the desktop gives: the contrast ratio of WCAG 2.x, and
// a colour of the design moved just far enough towards white or black to reach a contrast.

#include <QColor>

namespace ReadableColour {

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(const QColor &colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrast(const QColor &a, const QColor &b);

// The text contrast the program asks for (WCAG AA for normal text).
constexpr double minimumContrast = 4.5;

// `colour` itself when it has `minimum` contrast against `background`; otherwise the least mix of it
// with white or with black that has, so that a blue stays a blue. When neither end reaches it, the end
// with the higher contrast.
QColor on(const QColor &colour, const QColor &background, double minimum = minimumContrast);

} // namespace ReadableColour
