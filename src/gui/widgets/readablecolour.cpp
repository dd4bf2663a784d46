/*
 * Contrast is computed from linear-light luminance. A colour that falls short is mixed towards
 * white and black in growing steps, and each mix is measured against the background until one
 * passes.
 */
#include "gui/widgets/readablecolour.h"

#include <algorithm>
#include <cmath>

namespace ReadableColour {

namespace {
double linear(double channel)
{
    // Undoes the sRGB curve, since the weights in luminance() apply to linear light: a channel of
    // 0.5 gives about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor &from, const QColor &to, double t)
{
    const auto at = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(at(from.redF(), to.redF())), float(at(from.greenF(), to.greenF())),
                            float(at(from.blueF(), to.blueF())));
}
} // namespace

double luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor on(const QColor &colour, const QColor &background, double minimum)
{
    if (contrast(colour, background) >= minimum)
        return colour;
    // Small steps towards each end; the first mix that reads well wins.
    constexpr int steps = 100;
    const QColor ends[] = {Qt::white, Qt::black};
    for (int i = 1; i <= steps; ++i) {
        // White comes first, so it wins when both mixes pass at the same step.
        for (const QColor &end : ends) {
            const QColor candidate = mixed(colour, end, double(i) / steps);
            if (contrast(candidate, background) >= minimum)
                return candidate;
        }
    }
    // Reached only when pure white and black, tried at the last step, both fail; at 4.5 one passes
    // on every background.
    return contrast(Qt::white, background) >= contrast(Qt::black, background) ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace ReadableColour
