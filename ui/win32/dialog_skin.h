#pragma once

#include <windows.h>

#include <optional>

namespace trelvik::win {

// The dialog's own look, drawn from the program's pictures: the stretched
// background whose top band stands in for a title bar, the white title label,
// the bitmap close button, labels over the picture, and moving the window by
// its band. The pictures are the Qt dialog's (res/make_skin.cpp).
class DialogSkin {
public:
    DialogSkin() = default;
    ~DialogSkin();
    DialogSkin(const DialogSkin&) = delete;
    DialogSkin& operator=(const DialogSkin&) = delete;

    // Puts the skin on `dialog` once its controls exist.
    void Attach(HWND dialog);
    // The dialog procedure's result when the skin handles `message`; nothing
    // when the message goes the usual way.
    std::optional<INT_PTR> Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK CloseButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                                 UINT_PTR id, DWORD_PTR self);
    void Paint();
    HBRUSH StaticColors(HDC dc, HWND control);
    void DrawCloseButton(const DRAWITEMSTRUCT& item);
    void SetHover(bool hover);

    HWND m_dialog = nullptr;
    HWND m_closeButton = nullptr;
    HFONT m_titleFont = nullptr;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    // The background as the client area shows it, under the labels that let it show through.
    HBITMAP m_clientBackground = nullptr;
    HBRUSH m_backgroundBrush = nullptr;
    HBITMAP m_closeNormal = nullptr;
    HBITMAP m_closePressed = nullptr;
    HBITMAP m_closeHover = nullptr;
    bool m_hover = false;
};

} // namespace trelvik::win
