// A supersampled drawing surface for the art tool: shapes are rasterised at four times the
// output size by SDL's software renderer and box-filtered down on save, which gives smooth
// edges without any anti-aliasing support from SDL itself.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

// ---- Colours -------------------------------------------------------------------------------

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// Colour from 0xRRGGBB and an optional alpha.
constexpr Color Hex(std::uint32_t rgb, std::uint8_t alpha = 255) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), alpha};
}

// Linear mix of two colours, amount 0 gives `from`, 1 gives `to`.
Color Mix(Color from, Color to, float amount);

// The same colour with another alpha.
Color WithAlpha(Color color, std::uint8_t alpha);

// ---- Geometry ------------------------------------------------------------------------------

struct Point {
    float x = 0;
    float y = 0;
};

struct Box {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

using Path = std::vector<Point>;

// Point at `angle` (radians, clockwise from +x since y points down) on a circle.
Point OnCircle(Point center, float radius, float angle);

// Points along a circular arc from `start` to `end` angle, both ends included.
Path ArcPath(Point center, float radius, float start, float end);

// Points along an ellipse with radii (radiusX, radiusY) turned by `rotation`, closed loop.
Path EllipsePath(Point center, float radiusX, float radiusY, float rotation);

// Whether a path's last point connects back to its first.
enum class Ends { Closed, Open };

// The path with every corner replaced by an arc of `radius` (shrunk where edges are short);
// an open path keeps its two end points.
Path RoundCorners(const Path& path, float radius, Ends ends = Ends::Closed);

// Points along an elliptical arc, parameter from `start` to `end`, both ends included.
Path EllipseArcPath(Point center, float radiusX, float radiusY, float rotation, float start,
                    float end);

// A convex polygon with every edge moved inwards by `distance`.
Path InsetConvex(const Path& polygon, float distance);

// Points along a quadratic Bezier curve from `from` to `to`, both ends included.
Path CurvePath(Point from, Point control, Point to, int steps);

// The part of a convex polygon with y >= `level` (Sutherland-Hodgman against one line).
Path ClipBelow(const Path& polygon, float level);

// Every point moved by (dx, dy).
Path Translate(Path path, float dx, float dy);

// Every point turned by `angle` around `pivot`.
Path Rotate(Path path, Point pivot, float angle);

// ---- Fonts ---------------------------------------------------------------------------------

// The Nanum faces Debian ships; the tool needs nothing else.
enum class Face { Gothic, GothicBold, SquareBold, SquareRoundBold };

// Ink extent of a string relative to its pen origin on the baseline, in output pixels.
struct TextExtent {
    float left = 0;
    float top = 0;     // negative: above the baseline
    float right = 0;
    float bottom = 0;  // positive: below the baseline
    float advance = 0;
    float ascent = 0;  // of the font, positive
    float descent = 0; // of the font, positive
};

// How DrawText places the string relative to the given point.
enum class TextAnchor {
    BaselineLeft,   // pen origin
    BaselineCenter, // centre of the ink horizontally, on the baseline
    InkCenter,      // centre of the ink box
    InkLeftCenter,  // left edge of the ink, vertically centred on the ink
};

// ---- Canvas --------------------------------------------------------------------------------

// Whether a fill paints over what is there, replaces it (colour and alpha as given), or cuts
// a hole back to the transparent clear colour.
enum class PaintMode { Blend, Replace, Erase };

class Canvas {
public:
    static constexpr int kScale = 4;

    // A canvas of the output size, filled with `clear` (use alpha 0 for transparent; its
    // colour is what soft edges fade towards, so give it the colour of the ink that
    // touches transparency).
    Canvas(int width, int height, Color clear);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Output size in pixels.
    int Width() const { return width_; }
    int Height() const { return height_; }

    // How following fills combine with what is already there.
    void SetPaintMode(PaintMode mode);

    // Cuts the canvas's own corners back to transparent, rounding them with `radius`.
    void RoundOffCorners(float radius);

    // Fills a simple polygon (convex or not, no self-intersections).
    void FillPolygon(const Path& polygon, Color color);

    // Fills a circle.
    void FillCircle(Point center, float radius, Color color);

    // Fills a rectangle with rounded corners.
    void FillRoundedBox(Box box, float radius, Color color);

    // Fills the band between two circles from angle `start` to `end` (radians).
    void FillArcBand(Point center, float innerRadius, float outerRadius, float start,
                     float end, Color color);

    // Strokes a polyline of the given width with round joins and caps.
    void StrokePath(const Path& path, float width, Color color);

    // Strokes a closed loop (the last point joins the first).
    void StrokeLoop(const Path& path, float width, Color color);

    // Fills a box with a colour that varies over it; `shade(u, v)` gives the colour at
    // relative position (u, v) in [0, 1]^2, sampled on a grid and interpolated.
    void FillShaded(Box box, int columns, int rows,
                    const std::function<Color(float u, float v)>& shade);

    // Ink extent of `text` in `face` at `size` pixels.
    TextExtent MeasureText(Face face, float size, const std::string& text);

    // Draws UTF-8 text in `face` at `size` pixels.
    void DrawText(Face face, float size, const std::string& text, Point at, TextAnchor anchor,
                  Color color);

    // Downsamples and writes a PNG; false (with a message on stderr) on failure.
    bool SavePng(const std::string& path);

    // Downsampled pixels as RGBA bytes, row by row (for checks and tests).
    std::vector<std::uint8_t> Resolve();

private:
    struct RenderedText {
        SDL_Surface* surface = nullptr;
        int inkLeft = 0;
        int inkTop = 0;
        int inkRight = 0;
        int inkBottom = 0;
        int ascent = 0;
        int descent = 0;
    };

    void Triangles(const std::vector<Point>& vertices, const std::vector<int>& indices,
                   const std::vector<Color>& colors);
    RenderedText Render(Face face, float size, const std::string& text, Color color);

    int width_ = 0;
    int height_ = 0;
    Color clear_{};
    PaintMode mode_ = PaintMode::Blend;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

// ---- Library set-up ------------------------------------------------------------------------

// Starts SDL_ttf and SDL_image; false (with a message) when either is unavailable.
bool StartLibraries();

// Shuts both down again.
void StopLibraries();

} // namespace art
