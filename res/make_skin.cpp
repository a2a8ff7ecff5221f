// Draws the window's pictures: the background (bitmap 141), the close button's
// three states (144 normal, 142 pressed, 143 under the pointer) and icon 128,
// and the icon again in the desktop's sizes under OUTPUT_DIR/hicolor and, for
// Windows, in trelvik.ico.
// The build runs it; usage: trelvik-make-skin OUTPUT_DIR
#include <QDir>
#include <QFile>
#include <QImage>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

constexpr Rgb kBandTop{116, 129, 167};
constexpr Rgb kBandBottom{32, 43, 76};
constexpr Rgb kBody{192, 192, 192};
constexpr int kBackgroundWidth = 800;
constexpr int kBackgroundHeight = 600;
constexpr int kTopBandRows = 25;     // rows 0 to 24
constexpr int kBottomBandFirst = 587; // rows 587 to 599

Rgb Mix(Rgb a, Rgb b, double t)
{
    auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b)};
}

QRgb ToQRgb(Rgb c)
{
    return qRgb(c.r, c.g, c.b);
}

// Written as a 24-bit uncompressed BMP: Qt's writer uses 24 bits for RGB32.
QImage Background()
{
    QImage image(kBackgroundWidth, kBackgroundHeight, QImage::Format_RGB32);
    auto band = [](int row, int first, int last) { return Mix(kBandTop, kBandBottom, double(row - first) / (last - first)); };
    for (int y = 0; y < kBackgroundHeight; ++y) {
        Rgb c = y < kTopBandRows           ? band(y, 0, kTopBandRows - 1)
                : y >= kBottomBandFirst    ? band(y, kBottomBandFirst, kBackgroundHeight - 1)
                                           : kBody;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line, line + kBackgroundWidth, ToQRgb(c));
    }
    return image;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Share of pixel (x, y) covered by a diagonal cross, sampled 4 x 4 and rounded
// down to `levels` steps so that the picture keeps a small palette.
double CrossCoverage(int x, int y, double from, double to, double halfWidth, int levels)
{
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
            if (SegmentDistance(px, py, from, from, to, to) <= halfWidth ||
                SegmentDistance(px, py, from, to, to, from) <= halfWidth)
                ++inside;
        }
    return std::floor(inside / 16.0 * levels) / levels;
}

// An indexed picture whose palette holds exactly the colours drawn; a null image
// when they are more than 256.
QImage Indexed(const QImage& rgb)
{
    QVector<QRgb> palette;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (!palette.contains(rgb.pixel(x, y)))
                palette.append(rgb.pixel(x, y));
    if (palette.size() > 256)
        return {};
    QImage out(rgb.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            out.setPixel(x, y, static_cast<uint>(palette.indexOf(rgb.pixel(x, y))));
    return out;
}

constexpr int kButtonSize = 20;

using Paint = std::function<Rgb(int x, int y)>;

QImage Draw(int width, int height, const Paint& paint)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, ToQRgb(paint(x, y)));
    return image;
}

// A soft light blue, lighter at the top; its shades keep the picture above 16
// colours, so the writer stores it with 8 bits per pixel.
Rgb LightBlue(int y)
{
    return Mix({200, 225, 245}, {150, 190, 230}, y / double(kButtonSize - 1));
}

QImage CloseNormal()
{
    return Indexed(Draw(kButtonSize, kButtonSize, [](int x, int y) {
        return Mix(LightBlue(y), {210, 30, 30}, CrossCoverage(x, y, 5, 15, 1.6, 8));
    }));
}

QImage ClosePressed()
{
    return Indexed(Draw(kButtonSize, kButtonSize, [](int x, int y) {
        double d = std::hypot(x + 0.5 - kButtonSize / 2.0, y + 0.5 - kButtonSize / 2.0);
        Rgb ground = d <= kButtonSize / 2.0 - 0.5 ? Rgb{35, 70, 135} : LightBlue(y);
        return Mix(ground, {140, 10, 10}, CrossCoverage(x, y, 5, 15, 1.6, 8));
    }));
}

// Few enough colours for a 4-bit picture.
QImage CloseHover()
{
    return Indexed(Draw(kButtonSize, kButtonSize, [](int x, int y) {
        return Mix({190, 220, 245}, {255, 190, 200}, CrossCoverage(x, y, 5, 15, 1.6, 4));
    }));
}

// Icon 128: a lens on a blue rounded tile, with the band colours of the window,
// drawn on a 32-pixel grid and scaled to `size` (the desktop's icon sizes).
QImage Icon(int size = 32)
{
    const double s = size / 32.0;
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double cx = x + 0.5 - size / 2.0, cy = y + 0.5 - size / 2.0;
            // Rounded square of radius 6 at the corners.
            double qx = std::max(std::abs(cx) - 10.0 * s, 0.0), qy = std::max(std::abs(cy) - 10.0 * s, 0.0);
            double corner = std::hypot(qx, qy);
            if (corner > 6.0 * s) {
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            Rgb c = Mix(kBandTop, kBandBottom, y / double(size - 1));
            double r = std::hypot(cx, cy);
            if (r <= 9.0 * s && r > 6.5 * s)
                c = {235, 240, 250};
            else if (r <= 4.0 * s)
                c = Mix({120, 200, 255}, {30, 90, 200}, r / (4.0 * s));
            // The outermost pixel of the corners is half see-through, a plain smoothing.
            int alpha = corner > 6.0 * s - 1.0 ? 160 : 255;
            image.setPixel(x, y, qRgba(c.r, c.g, c.b, alpha));
        }
    return image;
}

void PutLittleEndian(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A Windows icon file holding the icon in each size, each image a 32-bit DIB
// with its alpha (and an empty AND mask, which 32-bit images leave unused).
QByteArray IconFile(const std::vector<int>& sizes)
{
    std::vector<QByteArray> images;
    for (int size : sizes) {
        QImage icon = Icon(size);
        QByteArray dib;
        PutLittleEndian(dib, 40, 4); // BITMAPINFOHEADER
        PutLittleEndian(dib, static_cast<uint32_t>(size), 4);
        PutLittleEndian(dib, static_cast<uint32_t>(2 * size), 4); // colour and mask rows
        PutLittleEndian(dib, 1, 2);
        PutLittleEndian(dib, 32, 2);
        for (int i = 0; i < 6; ++i)
            PutLittleEndian(dib, 0, 4);
        for (int y = size - 1; y >= 0; --y) // bottom row first
            for (int x = 0; x < size; ++x) {
                QRgb p = icon.pixel(x, y);
                PutLittleEndian(dib, static_cast<uint32_t>(qAlpha(p)) << 24 | qRed(p) << 16 | qGreen(p) << 8 | qBlue(p), 4);
            }
        const int maskStride = (size + 31) / 32 * 4;
        dib.append(QByteArray(maskStride * size, '\0'));
        images.push_back(dib);
    }
    QByteArray file;
    PutLittleEndian(file, 0, 2);
    PutLittleEndian(file, 1, 2); // an icon
    PutLittleEndian(file, static_cast<uint32_t>(images.size()), 2);
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        PutLittleEndian(file, size >= 256 ? 0 : static_cast<uint32_t>(size), 1); // 0 is 256
        PutLittleEndian(file, size >= 256 ? 0 : static_cast<uint32_t>(size), 1);
        PutLittleEndian(file, 0, 2); // no palette, reserved
        PutLittleEndian(file, 1, 2);
        PutLittleEndian(file, 32, 2);
        PutLittleEndian(file, static_cast<uint32_t>(images[i].size()), 4);
        PutLittleEndian(file, offset, 4);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const QByteArray& image : images)
        file.append(image);
    return file;
}

bool Save(const QImage& image, const QDir& dir, const char* name, const char* format)
{
    QString path = dir.filePath(QString::fromLatin1(name));
    if (image.save(path, format))
        return true;
    std::fprintf(stderr, "trelvik-make-skin: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "trelvik-make-skin: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = Save(Background(), dir, "bitmap141.bmp", "BMP");
    ok = Save(CloseNormal(), dir, "bitmap144.bmp", "BMP") && ok;
    ok = Save(ClosePressed(), dir, "bitmap142.bmp", "BMP") && ok;
    ok = Save(CloseHover(), dir, "bitmap143.bmp", "BMP") && ok;
    ok = Save(Icon(), dir, "icon128.png", "PNG") && ok;
    // The desktop's copies, laid out as the hicolor theme wants them.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QString sub = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        ok = dir.mkpath(sub) && Save(Icon(size), QDir(dir.filePath(sub)), "trelvik.png", "PNG") && ok;
    }
    // Windows picks the size it needs: the small and large icons, the Start
    // menu's and Explorer's views.
    QFile ico(dir.filePath(QStringLiteral("trelvik.ico")));
    QByteArray icoBytes = IconFile({16, 24, 32, 48, 64, 256});
    if (!ico.open(QIODevice::WriteOnly) || ico.write(icoBytes) != icoBytes.size()) {
        std::fprintf(stderr, "trelvik-make-skin: cannot write %s\n", qPrintable(ico.fileName()));
        ok = false;
    }
    return ok ? 0 : 1;
}
