/*
 * Turns a string and its look into a texture and draws it as one quad, making the picture again
 * only when something in its key differs. StyleOf builds the rasterizer's style for both uses:
 * measuring in local units at scale 1 for FitSize, and rendering in pixels at the on-screen scale
 * for Draw. The two keep separate caches, the measured height and the keyed texture.
 */
#include "engine/ui/Text.h"

#include <cmath>

#include "engine/ui/Image.h"
#include "platform/text/TextRasterizer.h"

namespace engine {
namespace {

platform::TextStyle StyleOf(const Text& label, float scale, int fontSize, bool bold, TextAnchor alignment,
                            bool richText, TextWrap wrap, float lineSpacing) {
    platform::TextStyle style;
    style.fontSize = fontSize;
    style.color = {label.color.r, label.color.g, label.color.b, 1.f};  // opacity is applied when drawing
    style.bold = bold;
    // TextAnchor lists its values row by row, three to a row, so its order must stay as it is:
    // MiddleRight is 5, giving column 5 % 3 = 2 (right) and row 5 / 3 = 1 (middle).
    const int column = static_cast<int>(alignment) % 3;
    const int row = static_cast<int>(alignment) / 3;
    style.horizontal = column == 0 ? platform::HorizontalAlign::Left
                       : column == 1 ? platform::HorizontalAlign::Center
                                     : platform::HorizontalAlign::Right;
    style.vertical = row == 0 ? platform::VerticalAlign::Top
                     : row == 1 ? platform::VerticalAlign::Middle
                                : platform::VerticalAlign::Bottom;
    style.wrap = wrap == TextWrap::Wrap ? platform::WrapMode::Wrap : platform::WrapMode::NoWrap;
    style.lineSpacing = lineSpacing;
    style.richText = richText ? platform::RichTextMode::Rich : platform::RichTextMode::Plain;
    style.scale = scale;
    return style;
}

}  // namespace

float Text::PreferredHeight(platform::TextRasterizer& rasterizer) const {
    const platform::TextStyle style = StyleOf(*this, 1.f, fontSize, bold, alignment, richText, wrap, lineSpacing);
    return rasterizer.Measure(text_, style, wrap == TextWrap::Wrap ? rect().size().x : 0.f).height;
}

void Text::setFitHeight(bool value) {
    fitHeight_ = value;
    if (value) RegisterSizeFitter(this);
}

bool Text::FitSize(platform::TextRasterizer* rasterizer) {
    if (!fitHeight_ || !rasterizer) return false;
    RectTransform& transform = rect();
    const float width = transform.size().x;
    // measuredWidth_ starts at -1, so the first call at a width of zero or more measures even when
    // the text is empty.
    if (width != measuredWidth_ || text_ != measuredText_) {
        measuredText_ = text_;
        measuredWidth_ = width;
        measuredHeight_ = std::ceil(PreferredHeight(*rasterizer));
    }
    // With vertical anchors apart, sizeDelta.y is an offset from the stretched height and not the
    // height itself, so it is left alone. The half-unit tolerance keeps a height that already fits
    // from being reported as a change.
    if (transform.anchorMin.y != transform.anchorMax.y || std::fabs(transform.sizeDelta.y - measuredHeight_) < 0.5f)
        return false;
    transform.sizeDelta.y = measuredHeight_;
    return true;
}

void Text::Draw(DrawContext& context) {
    if (text_.empty() || !context.renderer || !context.text) return;
    // Opacity is left out of the key, so fading a label reuses its picture.
    const float opacity = color.a * context.alpha;
    if (opacity <= 0.f) return;
    const RectTransform& transform = rect();
    // Rasterise at the pixel size the label has on screen, so it stays sharp.
    const float scale = std::max(0.01f, transform.WorldScaleY());
    const int pixelWidth = static_cast<int>(std::ceil(transform.size().x * transform.WorldScaleX()));
    const int pixelHeight = static_cast<int>(std::ceil(transform.size().y * scale));
    if (pixelWidth <= 0 || pixelHeight <= 0) return;
    // The values are matched to Key's fields by position, so both lists must keep the same order.
    Key key{text_,   fontSize, bold,    alignment,  richText,    wrap,        lineSpacing, minFontSize,
            color.r, color.g,  color.b, pixelWidth, pixelHeight, scale};
    if (!texture_ || !(key == cachedKey_)) {
        platform::TextStyle style = StyleOf(*this, scale, fontSize, bold, alignment, richText, wrap, lineSpacing);
        // Best fit: a size at a time, from the label's own down to its smallest.
        if (minFontSize > 0 && wrap == TextWrap::Overflow)
            while (style.fontSize > minFontSize &&
                   context.text->Measure(text_, style, 0.f).width > static_cast<float>(pixelWidth))
                --style.fontSize;
        // With fontSize 14, minFontSize 10 and a text that first fits at 12, the loop measures 14,
        // 13 and 12 and leaves 12 here.
        drawnFontSize_ = style.fontSize;
        platform::Image picture = context.text->Render(text_, style, static_cast<float>(pixelWidth),
                                                       static_cast<float>(pixelHeight));
        if (!texture_) texture_ = std::make_shared<Texture>();
        texture_->SetImage(std::move(picture));
        cachedKey_ = std::move(key);
        ++rasterizeCount_;
    }
    const uint32_t id = texture_->Bind(*context.renderer);
    if (id == 0) return;
    // The tint is white because the text colour is already in the picture; only the opacity is
    // added.
    DrawLocalQuad(context, transform, transform.localRect(), {1.f, 1.f, 1.f, opacity}, id);
}

}  // namespace engine
