/*
 * Draws a dialog and its close button from bitmap resources and turns presses in a band of the
 * client area into window moves. Attach runs once the controls exist: it builds the GDI objects
 * that later painting shares and subclasses the button. From then on the dialog procedure offers
 * messages to Handle, which answers with a result or leaves them to the usual path. Hover travels
 * separately: the subclass procedure sets a flag and invalidates the button, and the WM_DRAWITEM
 * that follows picks the picture by it.
 */
#include "ui/win32/dialog_skin.h"

#include "frontend/dialog_template.h"
#include "res/skin_ids.h"

#include <commctrl.h>

namespace trelvik::win {

namespace {

// The title label's face; where it is missing the system picks a near one.
constexpr wchar_t kTitleFace[] = L"\u5B8B\u4F53"; // SimSun
// Passed as a positive height, which CreateFontW matches against the whole character cell; a
// negative one would mean the glyph height alone.
constexpr int kTitleCellHeight = 14;

HBITMAP LoadPicture(int id)
{
    return static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// A null bitmap gives 0 by 0, since `info` starts zeroed and GetObjectW leaves it so when it
// fails.
SIZE PictureSize(HBITMAP bitmap)
{
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    return {info.bmWidth, info.bmHeight};
}

// The background picture stretched over `size`, as a plain stretch copy draws it.
void StretchBackground(HDC target, SIZE size)
{
    // Loaded afresh for each call and deleted at the end; if the load fails, the target keeps what
    // it had.
    HBITMAP picture = LoadPicture(IDB_BK);
    if (!picture)
        return;
    HDC memory = ::CreateCompatibleDC(target);
    HGDIOBJ old = ::SelectObject(memory, picture);
    SIZE own = PictureSize(picture);
    ::StretchBlt(target, 0, 0, size.cx, size.cy, memory, 0, 0, own.cx, own.cy, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::DeleteObject(picture);
}

} // namespace

DialogSkin::~DialogSkin()
{
    // The subclass holds a bare pointer to this object, so it goes before the pictures and before
    // the object itself.
    if (m_closeButton)
        ::RemoveWindowSubclass(m_closeButton, &DialogSkin::CloseButtonProcedure, 0);
    for (HGDIOBJ object : {HGDIOBJ(m_titleFont), HGDIOBJ(m_clientBackground), HGDIOBJ(m_backgroundBrush),
                           HGDIOBJ(m_closeNormal), HGDIOBJ(m_closePressed), HGDIOBJ(m_closeHover)})
        if (object)
            ::DeleteObject(object);
    for (HICON icon : {m_bigIcon, m_smallIcon})
        if (icon)
            ::DestroyIcon(icon);
}

void DialogSkin::Attach(HWND dialog)
{
    m_dialog = dialog;
    // The background's paint leaves the controls alone: one that painted first
    // is not covered again.
    ::SetWindowLongPtrW(dialog, GWL_STYLE, ::GetWindowLongPtrW(dialog, GWL_STYLE) | WS_CLIPCHILDREN);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    m_bigIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    m_smallIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                  ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));

    // Labels are erased with the very part of the picture they cover, so a new
    // text leaves nothing of the old one.
    RECT client{};
    ::GetClientRect(dialog, &client);
    SIZE size{client.right, client.bottom};
    HDC screen = ::GetDC(dialog);
    // Made compatible with the dialog's DC, not the memory DC: a new memory DC holds a monochrome
    // bitmap, and a bitmap matched to it would lose the colours.
    m_clientBackground = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    HDC memory = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(memory, m_clientBackground);
    StretchBackground(memory, size);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(dialog, screen);
    // Made once, for the client size at this moment, while Paint stretches to the current size;
    // labels blend in as long as that size stays the same.
    m_backgroundBrush = ::CreatePatternBrush(m_clientBackground);

    m_titleFont = ::CreateFontW(kTitleCellHeight, 0, 0, 0, 0, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, kTitleFace);
    ::SendDlgItemMessageW(dialog, IDC_ST_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont), TRUE);

    // The close button draws its pictures itself and not its text.
    m_closeNormal = LoadPicture(IDB_CLOSE);
    m_closePressed = LoadPicture(IDB_CLOSE_DOWN);
    m_closeHover = LoadPicture(IDB_CLOSE_OVER);
    m_closeButton = ::GetDlgItem(dialog, IDC_BT_CLOSE);
    // The button type is a number in the low style bits, not a set of flags, so the old type is
    // cleared before BS_OWNERDRAW goes in.
    LONG_PTR style = ::GetWindowLongPtrW(m_closeButton, GWL_STYLE);
    ::SetWindowLongPtrW(m_closeButton, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    ::SetWindowPos(m_closeButton, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ::SetWindowSubclass(m_closeButton, &DialogSkin::CloseButtonProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
    ::InvalidateRect(dialog, nullptr, TRUE);
}

std::optional<INT_PTR> DialogSkin::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_dialog)
        return std::nullopt;
    switch (message) {
    case WM_ERASEBKGND:
        // The paint covers every pixel.
        ::SetWindowLongPtrW(m_dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_PAINT:
        Paint();
        return TRUE;
    // For this message the dialog procedure's return value is itself the brush, so DWLP_MSGRESULT
    // is not used as it is for the erase above.
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<INT_PTR>(StaticColors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (wParam != IDC_BT_CLOSE || item->CtlType != ODT_BUTTON)
            return std::nullopt;
        DrawCloseButton(*item);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        // The band moves the window as a title bar would.
        if (IsCaptionDragY(static_cast<short>(HIWORD(lParam)))) {
            // Client coordinates are signed 16-bit halves, and WM_NCLBUTTONDOWN expects screen
            // ones, hence the casts and the conversion.
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ::ClientToScreen(m_dialog, &at);
            ::PostMessageW(m_dialog, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void DialogSkin::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_dialog, &paint);
    RECT client{};
    ::GetClientRect(m_dialog, &client);
    if (::IsIconic(m_dialog)) {
        // The + 1 rounds an odd gap up: a client width of 35 with a 32 pixel icon gives (35 - 32 +
        // 1) / 2 = 2.
        const int x = (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        ::DrawIcon(dc, x, y, m_bigIcon);
    } else {
        StretchBackground(dc, {client.right, client.bottom});
    }
    ::EndPaint(m_dialog, &paint);
}

HBRUSH DialogSkin::StaticColors(HDC dc, HWND control)
{
    // The title label is white on the band; every other label black on the grey.
    ::SetTextColor(dc, ::GetDlgCtrlID(control) == IDC_ST_TITLE ? RGB(255, 255, 255) : RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    if (!m_backgroundBrush)
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    // The brush's picture starts at the dialog's corner, not the control's.
    POINT origin{0, 0};
    ::MapWindowPoints(control, m_dialog, &origin, 1);
    ::SetBrushOrgEx(dc, -origin.x, -origin.y, nullptr);
    // For a label at (20, 50) the brush origin becomes (-20, -50), so its top left pixel shows the
    // picture's pixel (20, 50). The brush stays the skin's, which deletes it in the destructor.
    return m_backgroundBrush;
}

void DialogSkin::DrawCloseButton(const DRAWITEMSTRUCT& item)
{
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    // Disabled wins over pressed, and pressed over hover. A missing picture falls back to the
    // normal one, which is then shifted a pixel right and down while pressed so that the press
    // still shows.
    HBITMAP picture = disabled  ? m_closeNormal
                      : pressed ? (m_closePressed ? m_closePressed : m_closeNormal)
                      : m_hover && m_closeHover ? m_closeHover
                                                : m_closeNormal;
    if (!picture)
        return;
    // Drawn at its own size from the corner; the smaller button clips it.
    int x = item.rcItem.left, y = item.rcItem.top;
    if (pressed && !m_closePressed)
        ++x, ++y;
    SIZE size = PictureSize(picture);
    if (disabled) {
        ::DrawStateW(item.hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(picture), 0, x, y, size.cx, size.cy,
                     DST_BITMAP | DSS_DISABLED);
        return;
    }
    HDC memory = ::CreateCompatibleDC(item.hDC);
    HGDIOBJ old = ::SelectObject(memory, picture);
    ::BitBlt(item.hDC, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
}

void DialogSkin::SetHover(bool hover)
{
    // Mouse moves arrive in a stream; only a real change repaints the button.
    if (m_hover == hover)
        return;
    m_hover = hover;
    ::InvalidateRect(m_closeButton, nullptr, TRUE);
}

LRESULT CALLBACK DialogSkin::CloseButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                  DWORD_PTR data)
{
    auto* self = reinterpret_cast<DialogSkin*>(data);
    // The button's default handling runs first and its result is returned unchanged; hover
    // tracking only adds to it.
    LRESULT result = ::DefSubclassProc(button, message, wParam, lParam);
    switch (message) {
    case WM_MOUSEMOVE: {
        // A drag that comes in from outside does not light the button.
        if ((wParam & MK_LBUTTON) && !self->m_hover)
            break;
        // While pressed, the button has the mouse captured and gets moves from outside its area
        // too, with coordinates that may be negative: a low word of 0xFFFB is -5, not 65531. So
        // the window under the pointer is looked up.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ::ClientToScreen(button, &at);
        if (::WindowFromPoint(at) == button) {
            if (!self->m_hover) {
                self->SetHover(true);
                // A leave request is spent once WM_MOUSELEAVE comes, so each new entry asks again.
                TRACKMOUSEEVENT leave{sizeof(leave), TME_LEAVE, button, 0};
                ::TrackMouseEvent(&leave);
            }
        } else {
            // After this, coming back with the button still held does not light it: the drag test
            // above stops first.
            self->SetHover(false);
        }
        break;
    }
    case WM_MOUSELEAVE:
    case WM_KILLFOCUS:
        self->SetHover(false);
        break;
    }
    return result;
}

} // namespace trelvik::win
