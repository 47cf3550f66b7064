#pragma once
// Vertical layout: stacks the active children of its object from the top, each at its own
// height, and (when fitHeight is set) makes its object as tall as the stack. A hidden child
// takes no room, so a list whose rows are hidden closes up. A child that is itself a
// vertical layout is stacked first, so nested lists settle in one layout pass.
#include "engine/Graphics.h"
#include "engine/Object.h"

namespace engine {

class VerticalLayout : public Component, public SizeFitter {
public:
    float spacing = 0.f;        // between two children
    float paddingTop = 0.f;
    float paddingBottom = 0.f;
    bool fitHeight = true;      // the object's height follows the stack (its vertical anchors must meet)

    // Places the children now; true when anything moved or changed size.
    bool Arrange();
    bool FitSize(platform::TextRasterizer* text) override;
    std::string TypeName() const override { return "VerticalLayout"; }

protected:
    void OnCreated() override;
};

}  // namespace engine
