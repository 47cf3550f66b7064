/*
 * Draws shapes and text on an SDL surface kScale times the requested size, then averages it down
 * to smooth pixels. Free functions build outlines as point lists in output units. The fill and
 * stroke methods turn these into indexed triangles and meet in Triangles, which applies kScale and
 * the paint mode; text takes its own way through a font cache shared by all canvases. Resolve
 * filters the surface into RGBA bytes, which SavePng writes. StartLibraries has to succeed before
 * text is measured or drawn, and StopLibraries closes the cached fonts, so text work must be over
 * by then.
 */
#include "Canvas.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <utility>

namespace art {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kScale = Canvas::kScale;

// Longest chord, in supersampled pixels, used when a curve is turned into straight pieces;
// at this length the error is far below one output pixel.
constexpr float kChord = 6.0f;

// The sweep is in radians and may be negative. An arc 60 supersampled pixels long gets 10 pieces;
// the lower bound of 4 keeps tiny curves from collapsing, and the upper bound limits the number of
// points.
int CurveSteps(float radius, float sweep) {
    const float length = std::abs(sweep) * radius * static_cast<float>(kScale);
    return std::clamp(static_cast<int>(std::ceil(length / kChord)), 4, 2048);
}

// Twice the signed area of the triangle. (0,0), (1,0), (0,1) gives +1 and the reverse order -1, so
// the sign tells which way the corner turns.
float Cross(Point origin, Point a, Point b) {
    return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

float Length(Point vector) { return std::hypot(vector.x, vector.y); }

Point Normalised(Point vector) {
    const float length = Length(vector);
    // Two equal points have no direction. The zero vector keeps the division from spreading NaN
    // into the outlines.
    if (length <= 0) return {0, 0};
    return {vector.x / length, vector.y / length};
}

// Works for either winding, since only a mix of signs puts the point outside. A point on an edge
// gives a zero and counts as inside, so it blocks an ear.
bool InsideTriangle(Point p, Point a, Point b, Point c) {
    const float first = Cross(a, b, p);
    const float second = Cross(b, c, p);
    const float third = Cross(c, a, p);
    const bool anyNegative = first < 0 || second < 0 || third < 0;
    const bool anyPositive = first > 0 || second > 0 || third > 0;
    return !(anyNegative && anyPositive);
}

// Ear clipping: fine for the few dozen to few hundred points our shapes have.
std::vector<int> Triangulate(const Path& polygon) {
    std::vector<int> triangles;
    const int count = static_cast<int>(polygon.size());
    if (count < 3) return triangles;

    // Shoelace sum, twice the signed area. Its sign is all that is used: multiplied into turn
    // below, it makes a positive turn mean a convex corner whichever way the polygon is wound.
    float area = 0;
    for (int i = 0; i < count; ++i) {
        const Point& a = polygon[static_cast<size_t>(i)];
        const Point& b = polygon[static_cast<size_t>((i + 1) % count)];
        area += a.x * b.y - b.x * a.y;
    }
    const float orientation = area >= 0 ? 1.0f : -1.0f;

    std::vector<int> remaining(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) remaining[static_cast<size_t>(i)] = i;

    size_t guard = 0;
    size_t cursor = 0;
    // Each pass removes a corner or moves the cursor on, and guard counts the passes since the
    // last removal. A square loses one corner here and ends with two triangles; n points give at
    // most n - 2.
    while (remaining.size() > 3) {
        const size_t size = remaining.size();
        const int previous = remaining[(cursor + size - 1) % size];
        const int current = remaining[cursor % size];
        const int next = remaining[(cursor + 1) % size];
        const Point& a = polygon[static_cast<size_t>(previous)];
        const Point& b = polygon[static_cast<size_t>(current)];
        const Point& c = polygon[static_cast<size_t>(next)];
        const float turn = Cross(a, b, c) * orientation;

        bool ear = false;
        // The three points lie on a line or coincide. Such a corner covers no area, so it is
        // dropped without a triangle; left in place it could never become an ear.
        bool degenerate = std::abs(turn) < 1e-6f;
        if (!degenerate && turn > 0) {
            ear = true;
            for (int other : remaining) {
                if (other == previous || other == current || other == next) continue;
                if (InsideTriangle(polygon[static_cast<size_t>(other)], a, b, c)) {
                    ear = false;
                    break;
                }
            }
        }
        if (ear || degenerate) {
            if (ear) triangles.insert(triangles.end(), {previous, current, next});
            // The cursor keeps its value and now stands for the corner after the removed one. It
            // may equal the new size, which is why it is used modulo size above.
            remaining.erase(remaining.begin() + static_cast<long>(cursor % size));
            guard = 0;
            continue;
        }
        cursor = (cursor + 1) % size;
        // More than a full round without a removal means that no corner left can be clipped, and
        // the loop would otherwise not end.
        if (++guard > size) {
            // Not a simple polygon; a fan over what is left is the best we can do.
            for (size_t i = 1; i + 1 < remaining.size(); ++i) {
                triangles.insert(triangles.end(), {remaining[0], remaining[i], remaining[i + 1]});
            }
            return triangles;
        }
    }
    triangles.insert(triangles.end(), {remaining[0], remaining[1], remaining[2]});
    return triangles;
}

// The paths are absolute, so these fonts have to be installed at these places. A missing file is
// reported by FontFor, where it is opened.
const char* FacePath(Face face) {
    switch (face) {
    case Face::Gothic: return "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
    case Face::GothicBold: return "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
    case Face::SquareBold: return "/usr/share/fonts/truetype/nanum/NanumSquareB.ttf";
    case Face::SquareRoundBold: return "/usr/share/fonts/truetype/nanum/NanumSquareRoundB.ttf";
    }
    return "";
}

// Fonts are opened once per face and pixel size for the whole run.
std::map<std::pair<Face, int>, TTF_Font*>& FontCache() {
    static std::map<std::pair<Face, int>, TTF_Font*> cache;
    return cache;
}

TTF_Font* FontFor(Face face, float size) {
    // The size is rounded in supersampled pixels, so sizes that round to the same number share one
    // font. The minimum of 1 keeps a tiny size from becoming zero.
    const int pixels = std::max(1, static_cast<int>(std::lround(size * kScale)));
    auto& cache = FontCache();
    const auto key = std::make_pair(face, pixels);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    TTF_Font* font = TTF_OpenFont(FacePath(face), pixels);
    if (font == nullptr) {
        std::fprintf(stderr, "make_art: cannot open %s: %s\n", FacePath(face), TTF_GetError());
    } else {
        // Outlines are sampled at four times the size and filtered down, so grid fitting
        // would only distort them.
        TTF_SetFontHinting(font, TTF_HINTING_NONE);
    }
    // A failed open is stored as null too, so its message appears once per face and size. The
    // cache owns the fonts; callers must not close them and have to check for null.
    cache.emplace(key, font);
    return font;
}

// Warns (once per character) about characters the face has no glyph for: SDL_ttf would
// draw an empty box, which is easy to miss in sixty thumbnails.
void WarnMissingGlyphs(TTF_Font* font, Face face, const std::string& text) {
    static std::map<std::pair<Face, std::uint32_t>, bool> reported;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Decodes UTF-8 by hand, the lead byte giving the length. For the bytes EA B0 80 the
        // length is 3, the lead keeps its low four bits (A), and two rounds of six bits give 2B0
        // and then AC00. The loop stops at the end of the text if a sequence is cut short.
        const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : lead & (0x3fu >> (length - 1));
        for (int k = 1; k < length && i + static_cast<size_t>(k) < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3fu);
        }
        i += static_cast<size_t>(length);
        if (code == ' ' || TTF_GlyphIsProvided32(font, code) != 0) continue;
        // emplace reports false for a key it already holds, which limits the message to once per
        // face and character, whatever the size or text.
        if (reported.emplace(std::make_pair(face, code), true).second) {
            std::fprintf(stderr, "make_art: %s has no glyph for U+%04X (in \"%s\")\n",
                         FacePath(face), static_cast<unsigned>(code), text.c_str());
        }
    }
}

} // namespace

// ---- Colours -------------------------------------------------------------------------------

Color Mix(Color from, Color to, float amount) {
    // Moves in a straight line from a to b: 0 to 200 with an amount of 0.25 gives 50. Amounts
    // outside 0 to 1 overshoot and are clamped to the byte range.
    const auto channel = [amount](std::uint8_t a, std::uint8_t b) {
        const float value = static_cast<float>(a) + (static_cast<float>(b) - a) * amount;
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    return {channel(from.red, to.red), channel(from.green, to.green),
            channel(from.blue, to.blue), channel(from.alpha, to.alpha)};
}

Color WithAlpha(Color color, std::uint8_t alpha) {
    color.alpha = alpha;
    return color;
}

// ---- Geometry ------------------------------------------------------------------------------

Point OnCircle(Point center, float radius, float angle) {
    // Angles are in radians and run from the x axis towards positive y, which is clockwise on the
    // canvas because y grows downwards.
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
}

// Includes both end points, hence one point more than there are steps. An end smaller than start
// runs the arc backwards, which RoundCorners relies on for negative sweeps.
Path ArcPath(Point center, float radius, float start, float end) {
    const int steps = CurveSteps(radius, end - start);
    Path path;
    path.reserve(static_cast<size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const float angle = start + (end - start) * static_cast<float>(i) / steps;
        path.push_back(OnCircle(center, radius, angle));
    }
    return path;
}

// Start and end are values of the ellipse's parameter, not true angles: with radii 20 and 10, a
// quarter of pi lands at (14.1, 7.1), about 27 degrees up from the axis. The rotation is applied
// to the points afterwards.
Path EllipseArcPath(Point center, float radiusX, float radiusY, float rotation, float start,
                    float end) {
    const int steps = CurveSteps(std::max(radiusX, radiusY), end - start);
    const float cosine = std::cos(rotation);
    const float sine = std::sin(rotation);
    Path path;
    path.reserve(static_cast<size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const float t = start + (end - start) * static_cast<float>(i) / steps;
        const float x = radiusX * std::cos(t);
        const float y = radiusY * std::sin(t);
        path.push_back({center.x + x * cosine - y * sine, center.y + x * sine + y * cosine});
    }
    return path;
}

// Moves each edge inwards and intersects neighbouring edges, so the points keep their number and
// order. A 10 by 10 square at distance 2 becomes the square from 2 to 8. The distance is not
// checked against the size of the shape, so it has to be small enough to leave an inside.
Path InsetConvex(const Path& polygon, float distance) {
    const size_t count = polygon.size();
    if (count < 3) return polygon;
    float area = 0;
    for (size_t i = 0; i < count; ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % count];
        area += a.x * b.y - b.x * a.y;
    }
    const float side = area >= 0 ? 1.0f : -1.0f;
    // Each edge as a point and direction, moved along its inward normal.
    std::vector<std::pair<Point, Point>> lines;
    for (size_t i = 0; i < count; ++i) {
        const Point a = polygon[i];
        const Point b = polygon[(i + 1) % count];
        const Point direction = Normalised({b.x - a.x, b.y - a.y});
        // The direction turned by a quarter. For a box listed (0,0), (10,0), (10,10), (0,10), the
        // first edge has direction (1,0) and gets (0,1), which points into the box; side flips
        // this for the other winding.
        const Point inward{-direction.y * side, direction.x * side};
        lines.push_back({{a.x + inward.x * distance, a.y + inward.y * distance}, direction});
    }
    Path inset;
    for (size_t i = 0; i < count; ++i) {
        // Corner i lies between the edge that arrives there, i - 1, and the edge that leaves it,
        // i. Adding count first keeps the unsigned index from wrapping below zero.
        const auto& [p, d] = lines[(i + count - 1) % count];
        const auto& [q, e] = lines[i];
        const float denominator = d.x * e.y - d.y * e.x;
        // Edges in one line have no single crossing point. The start of the moved edge lies on
        // both moved lines then, so it serves as the corner.
        if (std::abs(denominator) < 1e-6f) {
            inset.push_back(q);
            continue;
        }
        const float t = ((q.x - p.x) * e.y - (q.y - p.y) * e.x) / denominator;
        inset.push_back({p.x + d.x * t, p.y + d.y * t});
    }
    return inset;
}

Path CurvePath(Point from, Point control, Point to, int steps) {
    steps = std::max(1, steps);
    Path path;
    path.reserve(static_cast<size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps;
        // Weights of a quadratic Bezier curve, which add up to 1. Halfway they are 0.25, 0.5 and
        // 0.25, so the curve bends towards the control point without reaching it, while both ends
        // are met exactly.
        const float a = (1 - t) * (1 - t);
        const float b = 2 * (1 - t) * t;
        const float c = t * t;
        path.push_back({a * from.x + b * control.x + c * to.x, a * from.y + b * control.y + c * to.y});
    }
    return path;
}

Path EllipsePath(Point center, float radiusX, float radiusY, float rotation) {
    const int steps = CurveSteps(std::max(radiusX, radiusY), 2 * kPi);
    const float cosine = std::cos(rotation);
    const float sine = std::sin(rotation);
    Path path;
    path.reserve(static_cast<size_t>(steps));
    // Stops one short of the full turn, because the polygon closes by itself and a last point
    // would repeat the first.
    for (int i = 0; i < steps; ++i) {
        const float t = 2 * kPi * static_cast<float>(i) / steps;
        const float x = radiusX * std::cos(t);
        const float y = radiusY * std::sin(t);
        path.push_back({center.x + x * cosine - y * sine, center.y + x * sine + y * cosine});
    }
    return path;
}

// Replaces each corner by an arc that touches both of its sides. Paths with fewer than three
// points, or a radius of zero or less, come back unchanged.
Path RoundCorners(const Path& path, float radius, Ends ends) {
    const Path& polygon = path;
    const size_t count = polygon.size();
    if (count < 3 || radius <= 0) return polygon;
    Path rounded;
    for (size_t i = 0; i < count; ++i) {
        // The two ends of an open path have just one side to touch, so they stay where they are.
        if (ends == Ends::Open && (i == 0 || i + 1 == count)) {
            rounded.push_back(polygon[i]);
            continue;
        }
        const Point previous = polygon[(i + count - 1) % count];
        const Point corner = polygon[i];
        const Point next = polygon[(i + 1) % count];
        const Point toPrevious{previous.x - corner.x, previous.y - corner.y};
        const Point toNext{next.x - corner.x, next.y - corner.y};
        const Point u = Normalised(toPrevious);
        const Point v = Normalised(toNext);
        const float angle = std::acos(std::clamp(u.x * v.x + u.y * v.y, -1.0f, 1.0f));
        // A corner that runs straight on needs no arc, and its bisector would have no direction.
        // One that folds back on itself would need an endless distance, as the tangent of half its
        // angle nears zero.
        if (angle > kPi - 1e-3f || angle < 1e-3f) {
            rounded.push_back(corner);
            continue;
        }
        const float half = angle / 2;
        float distance = radius / std::tan(half);
        // Each arc may use up to half of a side, so the arcs of neighbouring corners cannot
        // overlap. At a right angle with sides of 10, a radius of 8 is cut to a distance of 5, and
        // the radius is worked out again as 5.
        const float limit = std::min(Length(toPrevious), Length(toNext)) / 2;
        distance = std::min(distance, limit);
        const float cornerRadius = distance * std::tan(half);
        const Point bisector = Normalised({u.x + v.x, u.y + v.y});
        // The centre lies on the bisector at radius / sin(half) from the corner: for a radius of 5
        // at a right angle that is 7.07.
        const float reach = cornerRadius / std::sin(half);
        const Point center{corner.x + bisector.x * reach, corner.y + bisector.y * reach};
        const Point first{corner.x + u.x * distance, corner.y + u.y * distance};
        const Point last{corner.x + v.x * distance, corner.y + v.y * distance};
        const float start = std::atan2(first.y - center.y, first.x - center.x);
        // The difference of two atan2 results can be off by a full turn. Bringing it within half a
        // turn takes the short way round: from 170 to -170 degrees is -340, which becomes +20.
        float sweep = std::atan2(last.y - center.y, last.x - center.x) - start;
        while (sweep > kPi) sweep -= 2 * kPi;
        while (sweep < -kPi) sweep += 2 * kPi;
        const Path arc = ArcPath(center, cornerRadius, start, start + sweep);
        rounded.insert(rounded.end(), arc.begin(), arc.end());
    }
    return rounded;
}

// Keeps the part whose y is at or beyond level, the lower part on the canvas. A shape wholly above
// it gives an empty path, and the separate parts of a concave shape stay joined along the level.
Path ClipBelow(const Path& polygon, float level) {
    Path clipped;
    const size_t count = polygon.size();
    for (size_t i = 0; i < count; ++i) {
        const Point a = polygon[i];
        const Point b = polygon[(i + 1) % count];
        const bool aInside = a.y >= level;
        const bool bInside = b.y >= level;
        if (aInside) clipped.push_back(a);
        if (aInside != bInside) {
            // The ends lie on different sides of the level, so their y values differ and the
            // division is sound. From y 0 to y 10 with the level at 4, t is 0.4.
            const float t = (level - a.y) / (b.y - a.y);
            clipped.push_back({a.x + (b.x - a.x) * t, level});
        }
    }
    return clipped;
}

Path Translate(Path path, float dx, float dy) {
    for (Point& point : path) {
        point.x += dx;
        point.y += dy;
    }
    return path;
}

// A positive angle turns clockwise on the canvas, as in OnCircle. The path is taken by value, so
// the caller's points stay as they were.
Path Rotate(Path path, Point pivot, float angle) {
    const float cosine = std::cos(angle);
    const float sine = std::sin(angle);
    for (Point& point : path) {
        const float x = point.x - pivot.x;
        const float y = point.y - pivot.y;
        point = {pivot.x + x * cosine - y * sine, pivot.y + x * sine + y * cosine};
    }
    return path;
}

// ---- Canvas --------------------------------------------------------------------------------

Canvas::Canvas(int width, int height, Color clear) : width_(width), height_(height), clear_(clear) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width * kScale, height * kScale, 32,
                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface_ != nullptr) renderer_ = SDL_CreateSoftwareRenderer(surface_);
    // Covers a failed surface as well as a failed renderer. Drawing on such a canvas does nothing,
    // and Resolve returns pixels that are all zero.
    if (renderer_ == nullptr) {
        std::fprintf(stderr, "make_art: cannot create a %dx%d canvas: %s\n", width, height,
                     SDL_GetError());
        return;
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, clear.red, clear.green, clear.blue, clear.alpha);
    SDL_RenderClear(renderer_);
}

Canvas::~Canvas() {
    // The renderer draws into the surface, so it has to go before the surface does.
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
}

void Canvas::SetPaintMode(PaintMode mode) { mode_ = mode; }

void Canvas::RoundOffCorners(float radius) {
    const float right = static_cast<float>(width_);
    const float bottom = static_cast<float>(height_);
    // Each corner piece: the corner itself and the quarter arc that replaces it.
    const struct {
        Point corner;
        Point center;
        float start;
    } corners[] = {{{0, 0}, {radius, radius}, kPi},
                   {{right, 0}, {right - radius, radius}, 1.5f * kPi},
                   {{right, bottom}, {right - radius, bottom - radius}, 0},
                   {{0, bottom}, {radius, bottom - radius}, 0.5f * kPi}};
    const PaintMode previous = mode_;
    // In this mode Triangles ignores the colour it is given and writes the clear colour with zero
    // alpha. Whatever is drawn after this call can cover the corners again.
    mode_ = PaintMode::Erase;
    for (const auto& piece : corners) {
        // The outline is the corner followed by its arc, which encloses just the sliver outside
        // the curve. At the top left the arc runs from (0, radius) to (radius, 0).
        Path shape{piece.corner};
        const Path arc = ArcPath(piece.center, radius, piece.start, piece.start + kPi / 2);
        shape.insert(shape.end(), arc.begin(), arc.end());
        FillPolygon(shape, clear_);
    }
    mode_ = previous;
}

void Canvas::Triangles(const std::vector<Point>& vertices, const std::vector<int>& indices,
                       const std::vector<Color>& colors) {
    if (renderer_ == nullptr || indices.empty()) return;
    std::vector<SDL_Vertex> converted(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        // A single colour serves all vertices; otherwise there has to be one for each vertex, and
        // SDL blends them across the triangle.
        Color color = colors.size() == 1 ? colors[0] : colors[i];
        // Blending is off outside Blend mode, so the zero alpha replaces what is there instead of
        // leaving it untouched.
        if (mode_ == PaintMode::Erase) color = WithAlpha(clear_, 0);
        // SDL truncates to whole pixels; rounding first keeps shapes centred where asked.
        converted[i].position = {std::round(vertices[i].x * kScale),
                                 std::round(vertices[i].y * kScale)};
        converted[i].color = {color.red, color.green, color.blue, color.alpha};
        converted[i].tex_coord = {0, 0};
    }
    // SDL_RenderGeometry takes the blend mode from the draw state when there is no texture.
    SDL_SetRenderDrawBlendMode(renderer_, mode_ == PaintMode::Blend ? SDL_BLENDMODE_BLEND
                                                                    : SDL_BLENDMODE_NONE);
    SDL_RenderGeometry(renderer_, nullptr, converted.data(), static_cast<int>(converted.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

// With fewer than three points Triangulate returns nothing, and Triangles then draws nothing.
void Canvas::FillPolygon(const Path& polygon, Color color) {
    Triangles(polygon, Triangulate(polygon), {color});
}

// A fan needs no ear clipping: vertex 0 is the centre and the rim follows from 1. The modulo
// closes it, so with 8 steps the last triangle is 0, 8, 1.
void Canvas::FillCircle(Point center, float radius, Color color) {
    const int steps = CurveSteps(radius, 2 * kPi);
    Path outline;
    outline.reserve(static_cast<size_t>(steps) + 1);
    outline.push_back(center);
    std::vector<int> indices;
    for (int i = 0; i < steps; ++i) {
        outline.push_back(OnCircle(center, radius, 2 * kPi * static_cast<float>(i) / steps));
        indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % steps});
    }
    Triangles(outline, indices, {color});
}

void Canvas::FillRoundedBox(Box box, float radius, Color color) {
    const Path corners{{box.x, box.y},
                       {box.x + box.width, box.y},
                       {box.x + box.width, box.y + box.height},
                       {box.x, box.y + box.height}};
    // RoundCorners limits the radius to half the shorter side: asking for 50 on a 40 by 20 box
    // gives 10, which makes a pill.
    FillPolygon(RoundCorners(corners, radius), color);
}

void Canvas::FillArcBand(Point center, float innerRadius, float outerRadius, float start,
                         float end, Color color) {
    const Path outer = ArcPath(center, outerRadius, start, end);
    Path vertices;
    std::vector<int> indices;
    for (size_t i = 0; i < outer.size(); ++i) {
        const float angle = start + (end - start) * static_cast<float>(i) /
                                        static_cast<float>(outer.size() - 1);
        vertices.push_back(outer[i]);
        vertices.push_back(OnCircle(center, innerRadius, angle));
        if (i == 0) continue;
        // Vertices come in pairs on one ray, the outer at 2i and the inner at 2i + 1. Each pair
        // after the first closes a four-sided piece with the one before: for i = 1 the triangles
        // are 0, 1, 2 and 1, 3, 2.
        const int base = static_cast<int>(2 * i);
        indices.insert(indices.end(), {base - 2, base - 1, base, base - 1, base + 1, base});
    }
    Triangles(vertices, indices, {color});
}

// Draws a rectangle for each segment and a disc at each point, which rounds the ends and fills the
// gaps at bends. A path of one point becomes a dot, and repeated points add a rectangle without
// area.
void Canvas::StrokePath(const Path& path, float width, Color color) {
    const float half = width / 2;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const Point a = path[i];
        const Point b = path[i + 1];
        const Point direction = Normalised({b.x - a.x, b.y - a.y});
        const Point normal{-direction.y * half, direction.x * half};
        FillPolygon({{a.x + normal.x, a.y + normal.y},
                     {b.x + normal.x, b.y + normal.y},
                     {b.x - normal.x, b.y - normal.y},
                     {a.x - normal.x, a.y - normal.y}},
                    color);
    }
    for (const Point& point : path) FillCircle(point, half, color);
}

void Canvas::StrokeLoop(const Path& path, float width, Color color) {
    Path closed = path;
    // Repeating the first point adds the closing segment; the empty check is needed because front
    // has nothing to return then.
    if (!path.empty()) closed.push_back(path.front());
    StrokePath(closed, width, color);
}

// Calls shade at the corners of a grid, with u and v from 0 to 1, and lets SDL blend between them.
// More columns and rows follow a curved shade more closely.
void Canvas::FillShaded(Box box, int columns, int rows,
                        const std::function<Color(float u, float v)>& shade) {
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    Path vertices;
    std::vector<Color> colors;
    std::vector<int> indices;
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column) {
            const float u = static_cast<float>(column) / columns;
            const float v = static_cast<float>(row) / rows;
            vertices.push_back({box.x + u * box.width, box.y + v * box.height});
            colors.push_back(shade(u, v));
            // A cell is added when its lower right corner is reached, so the first row and column
            // add none. With 2 columns, row 1 and column 1 give here 4, left 3, up 1 and upLeft 0.
            if (row == 0 || column == 0) continue;
            const int here = row * (columns + 1) + column;
            const int left = here - 1;
            const int up = here - (columns + 1);
            const int upLeft = up - 1;
            indices.insert(indices.end(), {upLeft, up, here, upLeft, here, left});
        }
    }
    Triangles(vertices, indices, colors);
}

// The caller owns the returned surface and has to free it. It is null for a missing font, an empty
// text or a failed rendering; the measures are in supersampled pixels.
Canvas::RenderedText Canvas::Render(Face face, float size, const std::string& text, Color color) {
    RenderedText rendered;
    TTF_Font* font = FontFor(face, size);
    if (font == nullptr || text.empty()) return rendered;
    WarnMissingGlyphs(font, face, text);
    // Rendered opaque whatever the colour's alpha, so a faint colour does not change the ink box.
    // DrawText applies the alpha later through the texture.
    SDL_Surface* raw =
        TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{color.red, color.green, color.blue, 255});
    if (raw == nullptr) {
        std::fprintf(stderr, "make_art: cannot render \"%s\": %s\n", text.c_str(), TTF_GetError());
        return rendered;
    }
    rendered.surface = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    if (rendered.surface == nullptr) return rendered;
    rendered.ascent = TTF_FontAscent(font);
    // SDL_ttf gives the descent as a negative number; here it is kept as a positive distance below
    // the baseline.
    rendered.descent = -TTF_FontDescent(font);

    // The ink box, from the coverage itself, so that centring follows what is visible.
    const SDL_Surface* surface = rendered.surface;
    // The box starts inside out and grows with each covered pixel, right and bottom being one past
    // the last. Text without ink, such as spaces, leaves right at 0 and is set to an empty box
    // after the loop.
    int left = surface->w, top = surface->h, right = 0, bottom = 0;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            if ((row[x] >> 24) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (right <= left) left = right = top = bottom = 0;
    rendered.inkLeft = left;
    rendered.inkTop = top;
    rendered.inkRight = right;
    rendered.inkBottom = bottom;
    return rendered;
}

// Renders the text just to measure it, so the colour does not matter. Top and bottom are relative
// to the baseline and negative above it: ink from row 4 with an ascent of 20 gives -16 before
// scaling.
TextExtent Canvas::MeasureText(Face face, float size, const std::string& text) {
    RenderedText rendered = Render(face, size, text, Hex(0xffffff));
    TextExtent extent;
    if (rendered.surface == nullptr) return extent;
    const float scale = 1.0f / kScale;
    extent.left = static_cast<float>(rendered.inkLeft) * scale;
    extent.right = static_cast<float>(rendered.inkRight) * scale;
    extent.top = static_cast<float>(rendered.inkTop - rendered.ascent) * scale;
    extent.bottom = static_cast<float>(rendered.inkBottom - rendered.ascent) * scale;
    extent.advance = static_cast<float>(rendered.surface->w) * scale;
    extent.ascent = static_cast<float>(rendered.ascent) * scale;
    extent.descent = static_cast<float>(rendered.descent) * scale;
    SDL_FreeSurface(rendered.surface);
    return extent;
}

void Canvas::DrawText(Face face, float size, const std::string& text, Point at, TextAnchor anchor,
                      Color color) {
    if (renderer_ == nullptr) return;
    RenderedText rendered = Render(face, size, text, color);
    if (rendered.surface == nullptr) return;

    const float x = at.x * kScale;
    const float y = at.y * kScale;
    const float inkMiddleX = (rendered.inkLeft + rendered.inkRight) / 2.0f;
    const float inkMiddleY = (rendered.inkTop + rendered.inkBottom) / 2.0f;
    float left = x;
    // The baseline lies ascent rows below the top of the rendered surface, so this puts it at y.
    float top = y - static_cast<float>(rendered.ascent);
    switch (anchor) {
    case TextAnchor::BaselineLeft: break;
    // Centres the visible ink rather than the advance width: ink from 10 to 50 has its middle at
    // 30, so for x = 100 the surface starts at 70.
    case TextAnchor::BaselineCenter: left = x - inkMiddleX; break;
    case TextAnchor::InkCenter:
        left = x - inkMiddleX;
        top = y - inkMiddleY;
        break;
    case TextAnchor::InkLeftCenter:
        left = x - static_cast<float>(rendered.inkLeft);
        top = y - inkMiddleY;
        break;
    }

    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, rendered.surface);
    if (texture != nullptr) {
        // Text is blended whatever the paint mode, which is not consulted here.
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(texture, color.alpha);
        const SDL_Rect target{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                              rendered.surface->w, rendered.surface->h};
        SDL_RenderCopy(renderer_, texture, nullptr, &target);
        // Carries out the queued copy while the texture still exists.
        SDL_RenderFlush(renderer_);
        SDL_DestroyTexture(texture);
    }
    SDL_FreeSurface(rendered.surface);
}

std::vector<std::uint8_t> Canvas::Resolve() {
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4, 0);
    if (renderer_ == nullptr) return pixels;
    // SDL may still hold drawing commands in its queue; they have to reach the surface before its
    // pixels are read.
    SDL_RenderFlush(renderer_);
    const auto* source = static_cast<const std::uint8_t*>(surface_->pixels);
    constexpr int samples = kScale * kScale;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Colours are weighted by coverage so soft edges keep their hue instead of
            // darkening towards whatever transparent pixels happen to hold.
            std::uint32_t alphaSum = 0, redSum = 0, greenSum = 0, blueSum = 0;
            for (int dy = 0; dy < kScale; ++dy) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(
                    source + (y * kScale + dy) * surface_->pitch);
                for (int dx = 0; dx < kScale; ++dx) {
                    const std::uint32_t pixel = row[x * kScale + dx];
                    const std::uint32_t alpha = pixel >> 24;
                    alphaSum += alpha;
                    redSum += ((pixel >> 16) & 0xff) * alpha;
                    greenSum += ((pixel >> 8) & 0xff) * alpha;
                    blueSum += (pixel & 0xff) * alpha;
                }
            }
            std::uint8_t* out = &pixels[(static_cast<size_t>(y) * width_ + x) * 4];
            // Nothing covers this pixel, so there is no weight to divide by. It takes the clear
            // colour, fully transparent.
            if (alphaSum == 0) {
                out[0] = clear_.red;
                out[1] = clear_.green;
                out[2] = clear_.blue;
                out[3] = 0;
                continue;
            }
            // Adding half the divisor rounds to the nearest value. If one sample is opaque with
            // red 200 and the rest are transparent, red stays 200 while alpha falls to 255 /
            // samples.
            out[0] = static_cast<std::uint8_t>((redSum + alphaSum / 2) / alphaSum);
            out[1] = static_cast<std::uint8_t>((greenSum + alphaSum / 2) / alphaSum);
            out[2] = static_cast<std::uint8_t>((blueSum + alphaSum / 2) / alphaSum);
            out[3] = static_cast<std::uint8_t>((alphaSum + samples / 2) / samples);
        }
    }
    return pixels;
}

bool Canvas::SavePng(const std::string& path) {
    std::vector<std::uint8_t> pixels = Resolve();
    // The surface borrows the vector's memory, so pixels has to live until the surface is freed.
    // RGBA32 means red, green, blue, alpha in byte order on any machine, which is how Resolve
    // writes them.
    SDL_Surface* output = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels.data(), width_, height_, 32, width_ * 4, SDL_PIXELFORMAT_RGBA32);
    if (output == nullptr) {
        std::fprintf(stderr, "make_art: %s: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    const bool saved = IMG_SavePNG(output, path.c_str()) == 0;
    if (!saved) std::fprintf(stderr, "make_art: cannot write %s: %s\n", path.c_str(), IMG_GetError());
    SDL_FreeSurface(output);
    return saved;
}

// ---- Library set-up ------------------------------------------------------------------------

bool StartLibraries() {
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "make_art: SDL_ttf: %s\n", TTF_GetError());
        return false;
    }
    // IMG_Init returns the formats that are ready, so the PNG bit is tested rather than a zero
    // result. On failure SDL_ttf is shut down again, and the caller has nothing to stop.
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        std::fprintf(stderr, "make_art: SDL_image: %s\n", IMG_GetError());
        TTF_Quit();
        return false;
    }
    return true;
}

void StopLibraries() {
    // Fonts have to be closed before TTF_Quit. Null entries are the failed opens kept by FontFor,
    // and clearing the map afterwards leaves no closed font to be found.
    for (auto& [key, font] : FontCache()) {
        if (font != nullptr) TTF_CloseFont(font);
    }
    FontCache().clear();
    IMG_Quit();
    TTF_Quit();
}

} // namespace art
