// The shapes the shipped pictures are built from: the palette, the UI icons, the flask, the
// publisher's mark and the science pictograms of the video thumbnails. Each is designed on a
// square grid (96 units for icons, 100 for the rest) and drawn through a Frame that places
// that grid on a canvas.
#pragma once

#include "Canvas.h"

#include <span>
#include <string_view>

namespace art {

// ---- Palette -------------------------------------------------------------------------------

namespace palette {
inline constexpr Color kGreen = Hex(0x38a169);
inline constexpr Color kDeepGreen = Hex(0x2f855a);
inline constexpr Color kNavy = Hex(0x1a365d);
inline constexpr Color kWarmWhite = Hex(0xfdfbf6);
inline constexpr Color kOrange = Hex(0xed8936);
inline constexpr Color kWhite = Hex(0xffffff);
} // namespace palette

// ---- Frames --------------------------------------------------------------------------------

// Maps design-grid units onto canvas pixels.
struct Frame {
    Point origin{};
    float unit = 1;

    // Canvas position of a grid point.
    Point At(float x, float y) const { return {origin.x + x * unit, origin.y + y * unit}; }
    // Canvas length of a grid length.
    float Size(float length) const { return length * unit; }
    // A whole path in canvas positions.
    Path Map(const Path& path) const;
};

// A frame putting a grid of `gridSize` units into `box` (square, centred if it is not).
Frame FrameFor(Box box, float gridSize);

// ---- Icons ---------------------------------------------------------------------------------

enum class Icon {
    Back, Search, Settings, Help, Download, Delete, Play, Pause, Close, Check, List,
    Fullscreen, Camera
};

// Every icon, in a fixed order.
std::span<const Icon> AllIcons();

// File name stem of an icon, e.g. "icon_back".
std::string_view IconName(Icon icon);

// Draws an icon on the 96-unit grid; the canvas should be cleared to the ink's colour with
// alpha 0 so that erased parts stay clean.
void DrawIcon(Canvas& canvas, Frame frame, Icon icon, Color ink);

// Draws the loading indicator: a three-quarter ring starting at the top.
void DrawLoadingRing(Canvas& canvas, Frame frame, Color ink);

// ---- Marks ---------------------------------------------------------------------------------

// Draws a conical lab flask with liquid and bubbles on the 100-unit grid; `paper` is the
// colour behind it, used for the bubbles inside the liquid.
void DrawFlask(Canvas& canvas, Frame frame, Color ink, Color paper);

// Draws the publisher's mark (an open book with a leaf growing from it) on the 100-unit grid.
void DrawPublisherMark(Canvas& canvas, Frame frame);

// ---- Pictograms ----------------------------------------------------------------------------

enum class Pictogram { Flask, Magnet, Lightbulb, Planet, Leaf, Thermometer, Atom, Drop };

inline constexpr int kPictogramCount = 8;

// The pictogram for an index taken modulo the number of pictograms.
Pictogram PictogramAt(std::uint32_t index);

// Draws a pictogram on the 100-unit grid in `ink`, with details in `accent`; `paper` is the
// colour behind it, used for cut-out details.
void DrawPictogram(Canvas& canvas, Frame frame, Pictogram pictogram, Color ink, Color accent,
                   Color paper);

} // namespace art
