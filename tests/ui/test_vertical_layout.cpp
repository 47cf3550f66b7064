// Vertical layout: children stacked from the top at their own heights, hidden ones taking no
// room, nested layouts settled in the same frame, and the object as tall as its stack.
#include "engine/ui/Image.h"
#include "engine/ui/VerticalLayout.h"
#include "tests/engine/EngineFixture.h"

namespace engine::testing {
namespace {

// Checks stacked layouts by their results: strips are built under a stretched root, one frame
// runs, and the tops and heights are compared with sums worked out by hand.
class VerticalLayoutTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        root->rect().Stretch();
    }
    // A top-anchored strip of the given height.
    static GameObject* Strip(GameObject* parent, const std::string& name, float height) {
        // The x anchors span the parent and the y anchors coincide, so sizeDelta.y is the height
        // itself. The top pivot makes a strip grow downwards. Lists are made with height 0 because
        // their layout sets it.
        GameObject* object = GameObject::Create(name, parent);
        object->rect().anchorMin = {0, 0};
        object->rect().anchorMax = {1, 0};
        object->rect().sizeDelta = {0, height};
        object->rect().pivot = {0.5f, 0.f};
        object->AddComponent<Image>();
        return object;
    }
    static float Top(GameObject* object) { return object->rect().WorldBounds().y; }
    GameObject* root = nullptr;
};

TEST_F(VerticalLayoutTest, HiddenChildrenCloseUpAndNestedListsSettleInOneFrame) {
    GameObject* list = Strip(root, "list", 0);
    auto* outer = list->AddComponent<VerticalLayout>();
    outer->paddingTop = 10;
    outer->spacing = 5;
    GameObject* group = Strip(list, "group", 0);
    group->AddComponent<VerticalLayout>();
    GameObject* header = Strip(group, "header", 80);
    GameObject* rowA = Strip(group, "rowA", 100);
    GameObject* rowB = Strip(group, "rowB", 100);
    GameObject* footer = Strip(list, "footer", 50);
    // A single frame has to settle both levels: the outer list needs the group's height, 80 + 100
    // + 100 = 280, before it can place the footer.
    Frames(1);
    EXPECT_FLOAT_EQ(group->rect().sizeDelta.y, 280);
    EXPECT_FLOAT_EQ(Top(header), 10);
    EXPECT_FLOAT_EQ(Top(rowB), 190);
    EXPECT_FLOAT_EQ(Top(footer), 10 + 280 + 5);
    // Spacing counts only between children, and nothing is added below the footer: 345 in all.
    EXPECT_FLOAT_EQ(list->rect().sizeDelta.y, 10 + 280 + 5 + 50);

    rowA->SetActive(false);
    Frames(1);
    EXPECT_FLOAT_EQ(Top(rowB), 90) << "the hidden row takes no room";
    EXPECT_FLOAT_EQ(Top(footer), 10 + 180 + 5) << "and the outer list followed in the same frame";

    GameObject::Destroy(header);
    Frames(1);
    EXPECT_FLOAT_EQ(Top(rowB), 10);
    group->SetActive(false);
    Frames(1);
    EXPECT_FLOAT_EQ(Top(footer), 10) << "a hidden group is no gap either";
    // Just the padding and the footer remain, 10 + 50; the spacing went with the hidden group.
    EXPECT_FLOAT_EQ(list->rect().sizeDelta.y, 60);
}

}  // namespace
}  // namespace engine::testing
