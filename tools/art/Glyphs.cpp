/*
 * Draws the tool's icons, marks and pictograms as flat vector shapes on a Canvas. Shapes are
 * written in small grid units and a Frame turns them into canvas coordinates, so one drawing
 * serves any size; the icons are laid out around (48, 48) and the pictograms around (50, 50). The
 * drawing functions build paths, round or clip them while still in grid units, then map and fill
 * or stroke them. Later shapes cover earlier ones, so the order of calls is part of each picture.
 * The canvas paint mode is shared state: code that switches to Erase sets Blend again before it
 * returns.
 */
#include "Glyphs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace art {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

constexpr float Degrees(float degrees) { return degrees * kPi / 180.0f; }

// Icons share one stroke weight so they sit together in a toolbar.
constexpr float kIconStroke = 8.0f;

// AllIcons hands out a view of this array, so an icon left out here is not listed even if IconName
// and DrawIcon know it. The array's size follows from the entries.
constexpr std::array kIcons{Icon::Back,  Icon::Search, Icon::Settings, Icon::Help,
                            Icon::Download, Icon::Delete, Icon::Play, Icon::Pause,
                            Icon::Close, Icon::Check, Icon::List, Icon::Fullscreen,
                            Icon::Camera};

// Takes grid units for both arguments: the points go through Map and the width through Size, so
// line weight grows with the drawing. Ring and Disc follow the same rule.
void Stroke(Canvas& canvas, const Frame& frame, const Path& path, float width, Color color) {
    canvas.StrokePath(frame.Map(path), frame.Size(width), color);
}

// The radius is that of the band's centre line, as with a stroke: radius 37 and width 8 cover 33
// to 41. It should be at least half the width, or the inner radius turns negative.
void Ring(Canvas& canvas, const Frame& frame, Point center, float radius, float width,
          Color color) {
    canvas.FillArcBand(frame.At(center.x, center.y), frame.Size(radius - width / 2),
                       frame.Size(radius + width / 2), 0, 2 * kPi, color);
}

void Disc(Canvas& canvas, const Frame& frame, Point center, float radius, Color color) {
    canvas.FillCircle(frame.At(center.x, center.y), frame.Size(radius), color);
}

// A leaf as a lens between two quadratic curves from its base to its tip.
Path LeafOutline(Point base, Point tip, float bulge) {
    // The base and tip must differ, since the normal is divided by their distance. A quadratic
    // curve reaches only half way to its control point, so each side bows out by bulge / 2 and the
    // leaf is `bulge` wide at its middle: 34 gives 17 on either side.
    const Point middle{(base.x + tip.x) / 2, (base.y + tip.y) / 2};
    const float length = std::hypot(tip.x - base.x, tip.y - base.y);
    const Point normal{-(tip.y - base.y) / length, (tip.x - base.x) / length};
    const Point sideA{middle.x + normal.x * bulge, middle.y + normal.y * bulge};
    const Point sideB{middle.x - normal.x * bulge, middle.y - normal.y * bulge};
    Path outline = CurvePath(base, sideA, tip, 40);
    Path back = CurvePath(tip, sideB, base, 40);
    // Both curves include their ends, so the tip and the base are dropped from the second one to
    // keep the closed outline free of doubled points.
    outline.insert(outline.end(), back.begin() + 1, back.end() - 1);
    return outline;
}

// ---- Icons ---------------------------------------------------------------------------------

void DrawGear(Canvas& canvas, const Frame& frame, Color ink) {
    const Point center{48, 48};
    constexpr int teeth = 8;
    constexpr float tipRadius = 40;
    constexpr float rootRadius = 30;
    // Eight teeth give a pitch of 45 degrees. Each takes 28 degrees at the root, which leaves a 17
    // degree valley, and subtracting kPi / 2 below puts the first tooth straight up.
    const float pitch = 2 * kPi / teeth;
    Path outline;
    for (int tooth = 0; tooth < teeth; ++tooth) {
        const float middle = pitch * static_cast<float>(tooth) - kPi / 2;
        // A tooth is narrower at its tip than at its root, like a real spur gear.
        outline.push_back(OnCircle(center, rootRadius, middle - Degrees(14)));
        outline.push_back(OnCircle(center, tipRadius, middle - Degrees(9)));
        outline.push_back(OnCircle(center, tipRadius, middle + Degrees(9)));
        outline.push_back(OnCircle(center, rootRadius, middle + Degrees(14)));
        const Path root =
            ArcPath(center, rootRadius, middle + Degrees(14), middle + pitch - Degrees(14));
        // The arc's first point was just pushed and its last one opens the next tooth, or the
        // first tooth after the final turn. Keeping them would add zero-length edges for
        // RoundCorners to deal with.
        outline.insert(outline.end(), root.begin() + 1, root.end() - 1);
    }
    canvas.FillPolygon(frame.Map(RoundCorners(outline, 2.5f)), ink);
    // The hub is erased rather than painted, so it has to follow the gear body. The mode stays on
    // the canvas, hence the return to Blend; a caller that had set another mode will find Blend
    // afterwards.
    canvas.SetPaintMode(PaintMode::Erase);
    Disc(canvas, frame, center, 13, ink);
    canvas.SetPaintMode(PaintMode::Blend);
}

void DrawCameraIcon(Canvas& canvas, const Frame& frame, Color ink) {
    const Path body{{12, 32}, {31, 32}, {37, 20}, {59, 20}, {65, 32},
                    {84, 32}, {84, 78}, {12, 78}};
    // The stroke is centred on the outline, so the inner edge of the bottom wall lies at 74. The
    // lens ring reaches down to 55 + 17 = 72, which leaves a gap of 2 units.
    canvas.StrokeLoop(frame.Map(RoundCorners(body, 7)), frame.Size(kIconStroke), ink);
    Ring(canvas, frame, {48, 55}, 13, kIconStroke, ink);
    Disc(canvas, frame, {71.5f, 44}, 4, ink);
}

void DrawHelpIcon(Canvas& canvas, const Frame& frame, Color ink) {
    Ring(canvas, frame, {48, 48}, 37, kIconStroke, ink);
    // The arc starts at the left, passes over the top at 270 degrees and ends 35 degrees below the
    // right side. The stem is appended to the same path, so the bend gets a round join. Its cap
    // ends at 62 and the dot begins at 64.5, which keeps the two apart.
    Path hook = ArcPath({48, 40}, 11, Degrees(180), Degrees(395));
    hook.push_back({48, 54});
    hook.push_back({48, 58});
    Stroke(canvas, frame, hook, kIconStroke, ink);
    Disc(canvas, frame, {48, 69.5f}, 5, ink);
}

} // namespace

// ---- Frames --------------------------------------------------------------------------------

Path Frame::Map(const Path& path) const {
    Path mapped;
    mapped.reserve(path.size());
    for (const Point& point : path) mapped.push_back(At(point.x, point.y));
    return mapped;
}

// Picks the largest centred square in the box, so drawings keep their proportions. A 200 by 100
// box with a grid of 100 gives scale 1 and shifts the origin 50 to the right. The grid size must
// not be zero.
Frame FrameFor(Box box, float gridSize) {
    const float side = std::min(box.width, box.height);
    return {{box.x + (box.width - side) / 2, box.y + (box.height - side) / 2}, side / gridSize};
}

// ---- Icons ---------------------------------------------------------------------------------

std::span<const Icon> AllIcons() { return kIcons; }

// There is no default case, so a compiler that checks enum coverage can point out an icon without
// a name. The return after the switch handles values outside the listed ones.
std::string_view IconName(Icon icon) {
    switch (icon) {
    case Icon::Back: return "icon_back";
    case Icon::Search: return "icon_search";
    case Icon::Settings: return "icon_settings";
    case Icon::Help: return "icon_help";
    case Icon::Download: return "icon_download";
    case Icon::Delete: return "icon_delete";
    case Icon::Play: return "icon_play";
    case Icon::Pause: return "icon_pause";
    case Icon::Close: return "icon_close";
    case Icon::Check: return "icon_check";
    case Icon::List: return "icon_list";
    case Icon::Fullscreen: return "icon_fullscreen";
    case Icon::Camera: return "icon_camera";
    }
    return "icon_unknown";
}

void DrawIcon(Canvas& canvas, Frame frame, Icon icon, Color ink) {
    const float width = kIconStroke;
    switch (icon) {
    case Icon::Back:
        Stroke(canvas, frame, {{61, 21}, {34, 48}, {61, 75}}, 9, ink);
        break;
    case Icon::Search:
        Ring(canvas, frame, {42, 42}, 23, width, ink);
        // The handle starts about 25.5 units from the lens centre, inside the ring's band of 19 to
        // 27. Its round cap of radius 5 reaches back to about 20.5, so it merges with the ring
        // without poking into the opening.
        Stroke(canvas, frame, {{60, 60}, {77, 77}}, 10, ink);
        break;
    case Icon::Settings: DrawGear(canvas, frame, ink); break;
    case Icon::Help: DrawHelpIcon(canvas, frame, ink); break;
    case Icon::Download:
        Stroke(canvas, frame, {{48, 16}, {48, 58}}, width, ink);
        Stroke(canvas, frame, {{31, 42}, {48, 59}, {65, 42}}, width, ink);
        Stroke(canvas, frame, {{16, 60}, {16, 79}, {80, 79}, {80, 60}}, width, ink);
        break;
    case Icon::Delete:
        Stroke(canvas, frame, {{17, 27}, {79, 27}}, width, ink);
        Stroke(canvas, frame, {{38, 27}, {38, 17}, {58, 17}, {58, 27}}, width, ink);
        Stroke(canvas, frame, {{25, 37}, {29, 80}, {67, 80}, {71, 37}}, width, ink);
        // The bars are one unit thinner than the other lines, which leaves 7 units between them,
        // from 44.5 to 51.5.
        Stroke(canvas, frame, {{41, 45}, {41, 67}}, width - 1, ink);
        Stroke(canvas, frame, {{55, 45}, {55, 67}}, width - 1, ink);
        break;
    case Icon::Play:
        // Pushed right of centre: a triangle's visual weight sits left of its box middle.
        canvas.FillPolygon(frame.Map(RoundCorners({{31, 17}, {81, 48}, {31, 79}}, 7)), ink);
        break;
    case Icon::Pause:
        // FillRoundedBox takes canvas coordinates, so the corner goes through At while the sides
        // and the radius go through Size. The two bars span 25 to 41 and 55 to 71, which centres
        // the pair on 48.
        canvas.FillRoundedBox({frame.At(25, 18).x, frame.At(25, 18).y, frame.Size(16),
                               frame.Size(60)},
                              frame.Size(5), ink);
        canvas.FillRoundedBox({frame.At(55, 18).x, frame.At(55, 18).y, frame.Size(16),
                               frame.Size(60)},
                              frame.Size(5), ink);
        break;
    case Icon::Close:
        Stroke(canvas, frame, {{25, 25}, {71, 71}}, 9, ink);
        Stroke(canvas, frame, {{71, 25}, {25, 71}}, 9, ink);
        break;
    case Icon::Check:
        Stroke(canvas, frame, {{18, 50}, {38, 70}, {78, 29}}, 9, ink);
        break;
    case Icon::List:
        for (float y : {26.0f, 48.0f, 70.0f}) Stroke(canvas, frame, {{18, y}, {78, y}}, width, ink);
        break;
    case Icon::Fullscreen:
        Stroke(canvas, frame, {{16, 37}, {16, 16}, {37, 16}}, width, ink);
        Stroke(canvas, frame, {{59, 16}, {80, 16}, {80, 37}}, width, ink);
        Stroke(canvas, frame, {{80, 59}, {80, 80}, {59, 80}}, width, ink);
        Stroke(canvas, frame, {{37, 80}, {16, 80}, {16, 59}}, width, ink);
        break;
    case Icon::Camera: DrawCameraIcon(canvas, frame, ink); break;
    }
}

void DrawLoadingRing(Canvas& canvas, Frame frame, Color ink) {
    const Point center = frame.At(48, 48);
    const float radius = frame.Size(36);
    const float half = frame.Size(6);
    const float start = -kPi / 2;
    // Three quarters of a turn clockwise from the top ends at the left, so the gap is the upper
    // left quarter.
    const float end = start + 1.5f * kPi;
    canvas.FillArcBand(center, radius - half, radius + half, start, end, ink);
    // The band ends in straight radial cuts; a disc of half the band's width on each end makes
    // them round. The discs reach a little into the gap.
    canvas.FillCircle(OnCircle(center, radius, start), half, ink);
    canvas.FillCircle(OnCircle(center, radius, end), half, ink);
}

// ---- Marks ---------------------------------------------------------------------------------

void DrawFlask(Canvas& canvas, Frame frame, Color ink, Color paper) {
    constexpr float stroke = 7;
    const Path outline{{40, 13}, {40, 40}, {13, 85}, {87, 85}, {60, 40}, {60, 13}};
    // The path stays open at the mouth, so rounding leaves both neck ends at y = 13, where the rim
    // stroke below joins them.
    Stroke(canvas, frame, RoundCorners(outline, 7, Ends::Open), stroke, ink);
    Stroke(canvas, frame, {{33, 13}, {67, 13}}, stroke, ink);

    // The liquid follows the inside of the glass with a clear gap, the way a flat icon
    // separates fill from outline.
    const Path body{{40, 40}, {13, 85}, {87, 85}, {60, 40}};
    // Half the stroke, 3.5, reaches the inner face of the glass and 4.5 more makes the gap, so the
    // liquid's floor is at 85 - 8 = 77. Clipping at 59 comes before rounding so that the corners
    // of the liquid's surface are rounded too.
    const Path inside = InsetConvex(body, stroke / 2 + 4.5f);
    canvas.FillPolygon(frame.Map(RoundCorners(ClipBelow(inside, 59), 3.5f)), ink);

    // Two bubbles lie in the liquid and are painted in the paper colour, so they must follow it.
    // The third, at y = 50, is above the surface and therefore uses ink.
    Disc(canvas, frame, {43, 71}, 4, paper);
    Disc(canvas, frame, {56, 65}, 2.6f, paper);
    Disc(canvas, frame, {53, 50}, 3, ink);
}

void DrawPublisherMark(Canvas& canvas, Frame frame) {
    // Two pages rising from the spine like an open book seen from the front.
    const Path leftPage = [] {
        Path page = CurvePath({48, 66}, {30, 55}, {6, 58}, 30);
        // The bottom edge runs from the outer side back to the spine, opposite to the top edge, so
        // that the joined outline does not cross itself.
        Path bottom = CurvePath({6, 84}, {28, 81}, {48, 93}, 30);
        page.insert(page.end(), bottom.begin(), bottom.end());
        return page;
    }();
    Path rightPage;
    // Mirrors the page about x = 50: the spine edge at 48 lands on 52 and leaves a gap of 4.
    // Mirroring reverses the direction of an outline, and walking the points backwards restores
    // it.
    for (auto it = leftPage.rbegin(); it != leftPage.rend(); ++it) rightPage.push_back({100 - it->x, it->y});
    canvas.FillPolygon(frame.Map(RoundCorners(leftPage, 3)), palette::kNavy);
    canvas.FillPolygon(frame.Map(RoundCorners(rightPage, 3)), palette::kNavy);

    // A sprout grows out of the spine; the big leaf's vein is cut out so the mark works on
    // any background.
    Stroke(canvas, frame, CurvePath({50, 64}, {50, 58}, {52, 52}, 8), 3.5f, palette::kDeepGreen);
    const Point base{52, 53};
    const Point tip{78, 8};
    canvas.FillPolygon(frame.Map(LeafOutline(base, tip, 14)), palette::kGreen);
    canvas.FillPolygon(frame.Map(LeafOutline({49, 57}, {22, 30}, 9)), palette::kDeepGreen);
    // The cut removes whatever is already painted there, so it comes after the leaves. It runs
    // from 16 to 80 percent of the way from base to tip and so stays clear of both points.
    canvas.SetPaintMode(PaintMode::Erase);
    const auto along = [&](float t) {
        return Point{base.x + (tip.x - base.x) * t, base.y + (tip.y - base.y) * t};
    };
    Stroke(canvas, frame, {along(0.16f), along(0.8f)}, 2.2f, palette::kGreen);
    canvas.SetPaintMode(PaintMode::Blend);
}

// ---- Pictograms ----------------------------------------------------------------------------

Pictogram PictogramAt(std::uint32_t index) {
    constexpr std::array all{Pictogram::Flask,       Pictogram::Magnet, Pictogram::Lightbulb,
                             Pictogram::Planet,      Pictogram::Leaf,   Pictogram::Thermometer,
                             Pictogram::Atom,        Pictogram::Drop};
    static_assert(all.size() == kPictogramCount);
    return all[index % all.size()];
}

// Gaps and highlights are painted in `paper` over the ink, not erased, so they look like gaps only
// when that colour matches the background.
void DrawPictogram(Canvas& canvas, Frame frame, Pictogram pictogram, Color ink, Color accent,
                   Color paper) {
    switch (pictogram) {
    case Pictogram::Flask: DrawFlask(canvas, frame, ink, paper); break;

    case Pictogram::Magnet: {
        const Point pivot{50, 52};
        const float turn = Degrees(-28);
        Path horseshoe{{16, 36}};
        // With y pointing down, going from pi to 0 passes the bottom, so the horseshoe opens
        // upwards. The inner arc runs the other way to bring the outline back along the inside,
        // leaving legs 34 - 16 = 18 units wide.
        const Path outer = ArcPath(pivot, 34, kPi, 0);
        horseshoe.insert(horseshoe.end(), outer.begin(), outer.end());
        horseshoe.push_back({84, 36});
        horseshoe.push_back({66, 36});
        const Path inner = ArcPath(pivot, 16, 0, kPi);
        horseshoe.insert(horseshoe.end(), inner.begin(), inner.end());
        horseshoe.push_back({34, 36});
        canvas.FillPolygon(frame.Map(Rotate(horseshoe, pivot, turn)), ink);
        for (float left : {16.0f, 66.0f}) {
            // The tips end at 32 and the legs begin at 36, a gap of 4. Both are turned about the
            // same pivot, which keeps them in line.
            const Path tip{{left, 17}, {left + 18, 17}, {left + 18, 32}, {left, 32}};
            canvas.FillPolygon(frame.Map(Rotate(RoundCorners(tip, 2), pivot, turn)), accent);
        }
        break;
    }

    case Pictogram::Lightbulb: {
        const Point center{50, 44};
        // The rays cover the upper half only, since 270 degrees is straight up, and leave room for
        // the base. Their caps start at 29.5, which is 5.5 units outside the glass.
        for (float angle : {180.0f, 225.0f, 270.0f, 315.0f, 360.0f}) {
            Stroke(canvas, frame,
                   {OnCircle(center, 32, Degrees(angle)), OnCircle(center, 40, Degrees(angle))}, 5,
                   accent);
        }
        Disc(canvas, frame, center, 24, ink);
        canvas.FillPolygon(frame.Map(RoundCorners({{35, 58}, {65, 58}, {61, 72}, {39, 72}}, 2)), ink);
        canvas.FillRoundedBox({frame.At(38, 75).x, frame.At(38, 75).y, frame.Size(24), frame.Size(6)},
                              frame.Size(3), ink);
        canvas.FillRoundedBox({frame.At(42, 84).x, frame.At(42, 84).y, frame.Size(16), frame.Size(6)},
                              frame.Size(3), ink);
        Stroke(canvas, frame, ArcPath(center, 15, Degrees(195), Degrees(250)), 4.5f, paper);
        break;
    }

    case Pictogram::Planet: {
        const Point center{50, 50};
        const float tilt = Degrees(-18);
        // The ring passes behind the planet at the top and in front of it below.
        Stroke(canvas, frame, EllipseArcPath(center, 44, 13, tilt, kPi, 2 * kPi), 6, accent);
        Disc(canvas, frame, center, 25, ink);
        const Path front = EllipseArcPath(center, 44, 13, tilt, 0, kPi);
        // The wider paper stroke goes first and leaves a margin of (11 - 6) / 2 = 2.5 units on
        // both sides of the ring, which separates it from the planet.
        Stroke(canvas, frame, front, 11, paper);
        Stroke(canvas, frame, front, 6, accent);
        Disc(canvas, frame, {82, 17}, 3.5f, accent);
        Disc(canvas, frame, {17, 82}, 2.5f, accent);
        Stroke(canvas, frame, ArcPath(center, 17, Degrees(200), Degrees(245)), 4.5f, paper);
        break;
    }

    case Pictogram::Leaf: {
        Stroke(canvas, frame, {{30, 71}, {17, 86}}, 6, ink);
        canvas.FillPolygon(frame.Map(LeafOutline({26, 75}, {84, 16}, 34)), ink);
        Stroke(canvas, frame, CurvePath({33, 68}, {55, 48}, {72, 29}, 20), 4, paper);
        // The side veins start on the midrib, and their caps are narrower than it, so the joints
        // do not show.
        Stroke(canvas, frame, {{46, 56}, {44, 39}}, 3.5f, paper);
        Stroke(canvas, frame, {{46, 56}, {62, 59}}, 3.5f, paper);
        Stroke(canvas, frame, {{59, 43}, {57, 29}}, 3.5f, paper);
        Stroke(canvas, frame, {{59, 43}, {72, 45}}, 3.5f, paper);
        break;
    }

    case Pictogram::Thermometer: {
        // The tube sits left of centre to make room for the scale. Three layers follow, each a
        // tube and a bulb: ink, then paper, then accent. Both ink shapes must precede the paper
        // tube, because the ink bulb starts at 59 and would fill the tube's lower end.
        const float x = 45;
        canvas.FillRoundedBox({frame.At(x - 12, 8).x, frame.At(x - 12, 8).y, frame.Size(24),
                               frame.Size(66)},
                              frame.Size(12), ink);
        Disc(canvas, frame, {x, 76}, 17, ink);
        canvas.FillRoundedBox({frame.At(x - 6, 14).x, frame.At(x - 6, 14).y, frame.Size(12),
                               frame.Size(60)},
                              frame.Size(6), paper);
        Disc(canvas, frame, {x, 76}, 11, paper);
        canvas.FillRoundedBox({frame.At(x - 3.5f, 34).x, frame.At(x - 3.5f, 34).y,
                               frame.Size(7), frame.Size(42)},
                              frame.Size(3.5f), accent);
        Disc(canvas, frame, {x, 76}, 8, accent);
        for (float y : {20.0f, 32.0f, 44.0f, 56.0f}) {
            // The marks at 20 and 44 are the long ones, ending at x + 30 instead of x + 26.
            // Comparing floats exactly works here because y holds these very literals.
            Stroke(canvas, frame, {{x + 20, y}, {x + (y == 20.0f || y == 44.0f ? 30 : 26), y}}, 4, ink);
        }
        break;
    }

    case Pictogram::Atom: {
        const Point center{50, 50};
        // An ellipse looks the same after half a turn, so three steps of 60 degrees spread the
        // orbits evenly.
        for (float turn : {0.0f, 60.0f, 120.0f}) {
            canvas.StrokeLoop(frame.Map(EllipsePath(center, 44, 15, Degrees(turn))), frame.Size(5),
                              ink);
        }
        Disc(canvas, frame, center, 10, accent);
        // Here `t` is the ellipse parameter, not the angle seen from the centre. The point is
        // found on the flat ellipse and then turned like its orbit: turn 0 and t = -40 degrees
        // give about (83.7, 40.4). The paper disc below the dot breaks the orbit line, so the
        // orbits have to be drawn first.
        const auto electron = [&](float turn, float t) {
            const float x = 44 * std::cos(t);
            const float y = 15 * std::sin(t);
            const float c = std::cos(Degrees(turn));
            const float s = std::sin(Degrees(turn));
            const Point at{center.x + x * c - y * s, center.y + x * s + y * c};
            Disc(canvas, frame, at, 7, paper);
            Disc(canvas, frame, at, 5, accent);
        };
        electron(0, Degrees(-40));
        electron(60, Degrees(160));
        electron(120, Degrees(70));
        break;
    }

    case Pictogram::Drop: {
        const Point center{50, 61};
        constexpr float radius = 27;
        const Point top{50, 8};
        const float distance = center.y - top.y;
        // Finds where the straight sides touch the circle, so they run into it without a kink:
        // acos(27 / 53) is about 59.4 degrees either side of straight up. The arc then goes from
        // about -30.6 round the bottom to 210.6 degrees. The top must lie outside the circle, or
        // acos has no result.
        const float spread = std::acos(radius / distance);
        Path drop{top};
        const Path round = ArcPath(center, radius, -kPi / 2 + spread, 1.5f * kPi - spread);
        drop.insert(drop.end(), round.begin(), round.end());
        canvas.FillPolygon(frame.Map(RoundCorners(drop, 2)), ink);
        Stroke(canvas, frame, ArcPath(center, 17, Degrees(105), Degrees(165)), 5, paper);
        Disc(canvas, frame, {80, 24}, 6, accent);
        Disc(canvas, frame, {22, 30}, 4, accent);
        break;
    }
    }
}

} // namespace art
