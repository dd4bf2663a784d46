#pragma once
// A window's translucency: alpha blending on or off, and an 8-bit opacity (255: opaque) that shows only
// while blending is on. The main window holds one; the settings dialog previews on it.

#include <QtGlobal>

class QWidget;

class WindowTranslucency final
{
public:
    explicit WindowTranslucency(QWidget *window)
        : m_window(window)
    {}

    void setAlphaBlend(bool on);
    void setAlphaBlendValue(quint8 value);
    bool alphaBlend() const { return m_alphaBlend; }
    quint8 alphaBlendValue() const { return m_alphaBlendValue; }

private:
    void apply();

    QWidget *m_window;
    bool m_alphaBlend = false;
    quint8 m_alphaBlendValue = 255;
};
