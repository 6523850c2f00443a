// The basic kinds: slider thumbs and clicks, check boxes and radio groups, progress bar segments,
// and the sizes labels and buttons take from their text.
#include "GUIFixture.h"

#include "gui/WidgetPrivate.h"

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using WidgetKindsTest = GUITest;

TEST_F(WidgetKindsTest, SliderThumbAndClickPicks)
{
    Panel& panel = makePanel("p", 0, 0, 200, 100);
    ASSERT_EQ(panel.createWidget("h", WT_HSLIDER, 1), 0);
    // A new slider is 100 wide with range 9, which gives values 0..8. The thumb is 100/9 wide, and
    // value 4 puts it at 4 × 100/9 = 44.44.
    auto& h = static_cast<WidgetHSlider&>(*panel.getWidget(1));
    h.setPosition({ 0, 0 }, { 0, 0 });
    EXPECT_EQ(h.getWidth(), 100);
    EXPECT_NEAR(h.getThumb().w, 100.0f / 9.0f, 0.01f);
    EXPECT_NEAR(h.getThumb().x, 44.44f, 0.01f) << "value 4 of 0..8 sits in the middle";

    struct Case {
        const char* label;
        int margin;
        int range;
        int start;
        float d;
        int expected;
    };
    // With a margin of 10 the track runs from 10 to 90. A click at 5, before the track, steps the
    // value down by one from 4 to 3. A click at 95, after it, steps up to 5. With no margin, the
    // click position picks the value directly.
    const Case cases[] = {
        { "far end", 0, 9, 4, 95, 8 },
        { "start", 0, 9, 4, 0, 0 },
        { "before the track steps down", 10, 9, 4, 5, 3 },
        { "after the track steps up", 10, 9, 4, 95, 5 },
        { "range 1 stays at 0", 0, 1, 0, 60, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        h.setMargin(3, c.margin, 3, c.margin);
        h.setRange(c.range);
        h.setValue(c.start);
        // The y of 7 lies inside the slider's height at the top of the panel.
        click(c.d, 7);
        EXPECT_EQ(h.getValue(), c.expected);
        if (c.range == 1) {
            EXPECT_EQ(h.getThumb().x, float(c.margin));
        }
        // Each case's action events are drained so they do not carry into the next case.
        takeEngineEvents(WEC_ACTION);
    }
    h.setRange(9);
    // The top value is range - 1, so 9 is held at 8.
    h.setValue(9);
    EXPECT_EQ(h.getValue(), 8);

    ASSERT_EQ(panel.createWidget("v", WT_VSLIDER, 2), 0);
    auto& v = static_cast<WidgetVSlider&>(*panel.getWidget(2));
    v.setPosition({ 150, 0 }, { 0, 0 });
    EXPECT_NEAR(v.getThumb().h, 100.0f / 9.0f, 0.01f);
    EXPECT_NEAR(v.getThumb().y, 44.44f, 0.01f);
    // The vertical slider sits at x 150. A click near its bottom end, at y 95, picks the last
    // value, 8.
    click(157, 95);
    EXPECT_EQ(v.getValue(), 8);

    // A logical size half the window's: clicks come in window pixels and pick by logical ones.
    ASSERT_TRUE(screen->setLogicalPresentation(160, 120, SDL_LOGICAL_PRESENTATION_STRETCH));
    h.setValue(4);
    // The window is twice the logical size, so (190, 14) in window pixels is (95, 7) in logical
    // ones, the far end of the track, which gives 8.
    click(2 * 95, 2 * 7);
    EXPECT_EQ(h.getValue(), 8);
}

TEST_F(WidgetKindsTest, CheckBoxesToggleAndRadioGroupsKeepOne)
{
    Panel& panel = makePanel("p", 0, 0, 200, 100);
    // Box n sits at x = 20n, y = 10. Boxes 1 to 3 form group 1, and box 4 stays in no group.
    for (int id : { 1, 2, 3, 4 }) {
        ASSERT_EQ(panel.createWidget(("c" + std::to_string(id)).c_str(), WT_CHECKBOX, id), 0);
        Widget& box = *panel.getWidget(id);
        box.setPosition({ float(id * 20), 0 }, { 10, 0 });
        if (id < 4)
            box.setGroup(1);
    }
    auto values = [&] {
        std::vector<int> v;
        for (int id : { 1, 2, 3 })
            v.push_back(panel.getWidget(id)->getValue());
        return v;
    };
    // (45, 15) falls on box 2, the only box at x 40 or more and below 60.
    click(45, 15);
    EXPECT_EQ(values(), (std::vector<int> { 0, 1, 0 }));
    auto actions = takeEngineEvents(WEC_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(*static_cast<int*>(actions[0].user.data2), 1) << "the event shows the checked value";
    click(45, 15);
    EXPECT_EQ(values(), (std::vector<int> { 0, 1, 0 })) << "a radio button is not cleared by a click";
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 1u);
    click(25, 15);
    EXPECT_EQ(values(), (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ(panel.getWidget(4)->getValueGroup(1), 1) << "any box answers for any group";
    EXPECT_EQ(panel.getWidget(4)->getValueGroup(0), 0);
    // Checking box 3 through the group clears the other boxes of group 1. A group with no boxes, 7
    // here, still answers 0.
    EXPECT_EQ(panel.wgCBGroup(1, 3), 0);
    EXPECT_EQ(values(), (std::vector<int> { 0, 0, 1 }));
    EXPECT_EQ(panel.wgCBGroup(7, -1), 0);

    Widget& loose = *panel.getWidget(4);
    click(85, 15);
    EXPECT_EQ(loose.getValue(), 1);
    click(85, 15);
    EXPECT_EQ(loose.getValue(), 0);
    // A negative group is stored as 0, which means no group.
    loose.setGroup(-5);
    EXPECT_EQ(loose.getGroup(), 0);
}

TEST_F(WidgetKindsTest, ProgressBarDrawsFilledAndEmptySegments)
{
    Panel& panel = makePanel("p", 0, 0, 200, 100);
    ASSERT_EQ(panel.createWidget("bar", WT_PROGRESSBAR, 1), 0);
    auto& bar = static_cast<WidgetProgressBar&>(*panel.getWidget(1));
    bar.setSize(100, 20);
    bar.setPosition({ 0, 0 }, { 0, 0 });
    bar.setRange(4);
    bar.setValue(2);
    // The width stays 0 until the first update.
    EXPECT_EQ(bar.getSegmentWidth(), 0.0f) << "segments are measured by the first update";
    tick();
    // Four segments of 23.5 cover 94 of the bar's 100 pixels.
    EXPECT_FLOAT_EQ(bar.getSegmentWidth(), 23.5f);
    bar.setRange(9);
    bar.setValue(9);
    // Unlike the slider, whose top value is range - 1, a bar accepts a value equal to its range.
    EXPECT_EQ(bar.getValue(), 9) << "a bar can be full";
    bar.setRange(4);
    // The drawing below measures value 2 of 4, two filled segments. x 13 falls in the first
    // segment and x 83 in the last.
    bar.setValue(2);

    drawFrame();
    EXPECT_EQ(renderedPixel(3 + 10, 10), (Pixel { 123, 235, 125 })) << "filled: the pressed skin";
    EXPECT_EQ(renderedPixel(3 + 80, 10), (Pixel { 213, 213, 213 })) << "empty: the hovered skin";
}

TEST_F(WidgetKindsTest, LabelsAndButtonsTakeTheirTextSize)
{
    Panel& panel = makePanel("p", 0, 0, 300, 100);
    ASSERT_EQ(panel.createWidget("b", WT_BUTTON, 0x4F), 0);
    Widget& button = *panel.getWidget(0x4F);
    Font& builtin = *fonts().get(gui().getFontWhiteAA());
    // A button made without text shows a default text built from its id, and it is sized to that
    // text plus 6 in each direction.
    EXPECT_EQ(button.getWidth(), builtin.getWidth("Button_0x4f", -1) + 6);
    EXPECT_EQ(button.getHeight(), builtin.getHeight() + 6);

    ASSERT_EQ(panel.createWidget("l", WT_LABEL, 2), 0);
    Widget& label = *panel.getWidget(2);
    string text;
    label.getText(text, 0);
    EXPECT_EQ(text, "Label_0x2");
    label.setFont(testFont(), eWidgetState(-1));
    label.setText("abc", { 0, PH_CENTER }, { 0, PH_CENTER });
    EXPECT_EQ(label.getWidth(), 3 * kTestAdvance);
    EXPECT_EQ(label.getHeight(), kTestFontH);
    // A size set after the text stays in place: setting the same text again does not measure it
    // again.
    label.setSize(50, 30);
    label.setText("abc", { 0, PH_CENTER }, { 0, PH_CENTER });
    EXPECT_EQ(label.getWidth(), 50) << "the same text is not measured again";

    // Each refusing kind gets a distinct id, 100 plus its type value, and setText on it returns
    // -1.
    for (eWidgetType refusing : { WT_IMAGE, WT_PROGRESSBAR, WT_HSLIDER }) {
        ASSERT_EQ(panel.createWidget(("r" + std::to_string(int(refusing))).c_str(), refusing, 100 + refusing), 0);
        EXPECT_EQ(panel.getWidget(100 + refusing)->setText("x", {}, {}), -1) << refusing;
    }
}

} // namespace
