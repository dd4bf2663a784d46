/*
 * Reapplies both settings on every change: value 51 gives opacity 0.2, or 1.0 with blending off.
 */
#include "gui/settings/windowtranslucency.h"

#include <QWidget>

void WindowTranslucency::setAlphaBlend(bool on)
{
    m_alphaBlend = on;
    apply();
}

void WindowTranslucency::setAlphaBlendValue(quint8 value)
{
    m_alphaBlendValue = value;
    apply();
}

void WindowTranslucency::apply()
{
    m_window->setWindowOpacity(m_alphaBlend ? m_alphaBlendValue / 255.0 : 1.0);
}
