#pragma once
// Text label: rich text (<b>, <color=#rrggbb[aa]>, <size=N>), wrapping and alignment.
// The picture of the text is made again only when the text or its look changes.
#include <memory>
#include <string>

#include "engine/Graphics.h"

namespace engine {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class TextWrap { Wrap, Overflow };

class Text : public Graphic, public SizeFitter {
public:
    int fontSize = 30;
    bool bold = false;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool richText = true;
    TextWrap wrap = TextWrap::Wrap;
    float lineSpacing = 1.f;
    // Best fit for one-line labels: when above 0 and the text is wider than the label at
    // fontSize, it is drawn at the largest size down to this one at which it fits (at this
    // size, clipped, when even that is too wide).
    int minFontSize = 0;
    // The size the text was last drawn at (fontSize unless best fit made it smaller).
    int drawnFontSize() const { return drawnFontSize_; }

    // Makes the label as tall as its text at its current width (its vertical anchors must
    // meet, as for a label at the top of a scrolling content).
    void setFitHeight(bool value);
    bool fitHeight() const { return fitHeight_; }
    bool FitSize(platform::TextRasterizer* text) override;

    const std::string& text() const { return text_; }
    void setText(std::string value) { text_ = std::move(value); }
    // Height the text needs at the rectangle's current width, in local units.
    float PreferredHeight(platform::TextRasterizer& rasterizer) const;
    void Draw(DrawContext& context) override;
    std::string TypeName() const override { return "Text"; }
    // How many times the picture was made (so tests can see that unchanged text is not redone).
    int rasterizeCount() const { return rasterizeCount_; }

private:
    struct Key {
        std::string text;
        int fontSize = 0;
        bool bold = false;
        TextAnchor alignment = TextAnchor::UpperLeft;
        bool richText = true;
        TextWrap wrap = TextWrap::Wrap;
        float lineSpacing = 1.f;
        int minFontSize = 0;
        float red = 0, green = 0, blue = 0;
        int pixelWidth = 0, pixelHeight = 0;
        float scale = 1.f;
        bool operator==(const Key&) const = default;
    };
    std::string text_;
    bool fitHeight_ = false;
    std::string measuredText_;
    float measuredWidth_ = -1.f;
    float measuredHeight_ = 0.f;
    Key cachedKey_;
    std::shared_ptr<Texture> texture_;
    int rasterizeCount_ = 0;
    int drawnFontSize_ = 0;
};

}  // namespace engine
