// The widget base: placement, the interaction state machine with its engine events, shortcut keys,
// fades, skins with borrowed backgrounds, and drawn pixels.
#include "GUIFixture.h"

#include "Image.h"
#include "Log.h"
#include "Sprite.h"
#include "gui/WidgetPrivate.h"
#include "support/LogCapture.h"

#include <SDL3/SDL_keyboard.h>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

class WidgetTest : public GUITest
{
protected:
    // A button of 40x20 at (20, 20) in a 200x100 panel at (10, 10): absolute (30, 30) to (70, 50).
    Widget& button(const char* panelName)
    {
        Panel& panel = makePanel(panelName, 10, 10, 200, 100);
        EXPECT_EQ(panel.createWidget("b", WT_BUTTON, 1), 0);
        Widget& b = *panel.getWidget(1);
        b.setSize(40, 20);
        b.setPosition({ 20, 0 }, { 20, 0 });
        return b;
    }
};

// The panel is 200 wide and the widget 40. Left free, the widget may hang out until only 4 pixels
// remain inside: -36 on the left, 196 on the right. Enclosed, it is held to 0..160. PH_RIGHT with
// 10 gives 200 - 40 - 10 = 170, and PH_BOTTOM gives 160, flush right with the 10 dropped.
TEST_F(WidgetTest, PlacementInsideAPanel)
{
    Panel& panel = makePanel("p", 0, 0, 200, 100);
    ASSERT_EQ(panel.createWidget("w", WT_BUTTON, 1), 0);
    Widget& w = *panel.getWidget(1);
    w.setSize(40, 20);

    struct Case {
        const char* label;
        Position x;
        bool enclose;
        int expected;
    };
    const Case cases[] = {
        { "far left, free", { -100, 0 }, false, -36 },
        { "far left, enclosed", { -100, 0 }, true, 0 },
        { "far right, free", { 500, 0 }, false, 196 },
        { "far right, enclosed", { 500, 0 }, true, 160 },
        { "right helper", { 10, PH_RIGHT }, false, 170 },
        { "vertical helper drops its value", { 10, PH_BOTTOM }, false, 160 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        w.setFeatures(WF_ENCLOSE, c.enclose);
        EXPECT_EQ(w.setPosition(c.x, { 0, 0 }), 0);
        EXPECT_EQ(w.impl().x, c.expected);
        EXPECT_EQ(w.impl().absX, c.expected) << "the panel sits at 0";
    }

    struct SizeCase {
        int w, h, expectedW, expectedH;
    };
    // A size below 8 is raised to 8, and a size larger than the panel is cut to the panel's
    // 200x100.
    for (const SizeCase& c : { SizeCase { 0, 0, 8, 8 }, { 9, 9, 9, 9 }, { 300, 300, 200, 100 } }) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        w.setSize(c.w, c.h);
        EXPECT_EQ(w.getWidth(), c.expectedW);
        EXPECT_EQ(w.getHeight(), c.expectedH);
    }
}

TEST_F(WidgetTest, ClickGivesOneActionAndAPlainMotionCopy)
{
    struct Case {
        const char* label;
        void (*prepare)(Widget&);
        float releaseX, releaseY;
        int actions;
        int finalState;
    };
    // Only a press and release that both fall inside an active widget with events enabled give an
    // action. That action leaves the state at WS_ACTION, and a deactivated widget keeps its state.
    const Case cases[] = {
        { "press and release inside", [](Widget&) {}, 40, 40, 1, WS_ACTION },
        { "release outside", [](Widget&) {}, 150, 90, 0, WS_NORMAL },
        { "without events", [](Widget& w) { w.setFeatures(WF_EVENTS, false); }, 40, 40, 0, WS_NORMAL },
        { "deactivated", [](Widget& w) { w.setState(WS_DEACTIVATED); }, 40, 40, 0, WS_DEACTIVATED },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own panel name, and the panel is closed at the end of the case.
        Widget& b = button(("panel" + std::to_string(n++)).c_str());
        c.prepare(b);
        mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 40, 40);
        mouse(SDL_EVENT_MOUSE_BUTTON_UP, c.releaseX, c.releaseY);
        std::vector<SDL_Event> motions;
        const auto actions = takeEngineEvents(WEC_ACTION, &motions);
        EXPECT_EQ(int(actions.size()), c.actions);
        EXPECT_EQ(b.getState(), c.finalState);
        if (c.actions == 1) {
            ASSERT_EQ(motions.size(), 1u);
            EXPECT_EQ(motions[0].motion.x, 40.0f);
            EXPECT_EQ(motions[0].motion.y, 40.0f);
            // The copied motion has the release point, no buttons held and zero relative movement.
            EXPECT_EQ(motions[0].motion.state, 0u) << "no button is held after the release";
            EXPECT_EQ(motions[0].motion.xrel, 0.0f);
            EXPECT_EQ(motions[0].motion.yrel, 0.0f);
            EXPECT_EQ(*static_cast<uint32_t*>(actions[0].user.data1), 1u);
        }
        gui().close(0);
    }
}

TEST_F(WidgetTest, ShortcutActsOnReleaseUnlessTextIsTyped)
{
    Widget& b = button("p");
    b.setKey(SDLK_K);
    // The key press puts the button into its pressed state, while the action waits for the key to
    // be released.
    key(SDL_EVENT_KEY_DOWN, SDLK_K);
    EXPECT_EQ(b.getState(), WS_PRESSED);
    moveMouse(300, 200);
    tick();
    EXPECT_EQ(b.getState(), WS_PRESSED) << "a held key keeps the press while the cursor is away";
    key(SDL_EVENT_KEY_UP, SDLK_K);
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 0u);
    tick();
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 1u) << "the action comes at the next update";

    // While text input is on, the key goes to the text and neither presses nor acts.
    SDL_StartTextInput(window);
    key(SDL_EVENT_KEY_DOWN, SDLK_K);
    EXPECT_EQ(b.getState(), WS_NORMAL);
    key(SDL_EVENT_KEY_UP, SDLK_K);
    tick();
    EXPECT_EQ(takeEngineEvents(WEC_ACTION).size(), 0u);
    SDL_StopTextInput(window);
}

TEST_F(WidgetTest, FadesRunOnTheTimer)
{
    // This widget has no panel, so it is driven with logic ticks alone.
    Widget w(77, "solo", nullptr);
    w.setFeatures(WF_FADING, true);
    SDL_Event tickEvent;
    SDL_zero(tickEvent);
    tickEvent.type = kEngineEventType;
    tickEvent.user.code = EEC_LOGIC;

    w.show();
    EXPECT_EQ(w.status(), WST_SHOWN) << "fading in reads as shown";
    struct Step {
        Uint64 advance;
        int alpha;
        int status;
    };
    // The alpha values match a 500 ms fade: 255 × 250 / 500 = 127.5, which reads as 127, and it is
    // full at 501 ms.
    for (const Step& s : { Step { 0, 0, WST_SHOWING }, { 250, 127, WST_SHOWING }, { 251, 255, WST_SHOWN } }) {
        advanceMs(s.advance);
        w.update(&tickEvent, 1);
        EXPECT_EQ(w.impl().currentAlpha, s.alpha) << s.advance;
        EXPECT_EQ(w.impl().status, s.status) << s.advance;
    }
    EXPECT_EQ(w.hide(), 0);
    // The first hide starts the fade-out, which makes the second hide fail.
    EXPECT_EQ(w.hide(), -1) << "a fade in progress refuses another hide";
    EXPECT_EQ(w.show(), 0);
    EXPECT_EQ(w.impl().status, WST_HIDING) << "show leaves a fade-out running";
    w.update(&tickEvent, 1);
    advanceMs(501);
    w.update(&tickEvent, 1);
    EXPECT_EQ(w.status(), WST_HIDDEN);
    // A fully hidden widget returns -1 from its update.
    EXPECT_EQ(w.update(&tickEvent, 1), -1);
}

TEST_F(WidgetTest, BackgroundImagesAreLentAndClosedByTheirOwner)
{
    auto image = [&](const char* name) {
        SDL_Surface* s = SDL_CreateSurface(10, 12, SDL_PIXELFORMAT_ARGB8888);
        const int id = images().loadFromSurface(s, name);
        SDL_DestroySurface(s);
        return id;
    };
    const int first = image("first");
    const int second = image("second");
    // The widget is created with new so the test can see what its deletion closes.
    auto* w = new Widget(5, "w", nullptr);
    // State -1 here returns -511, and an unknown image id returns RC_NO_SUCH_OBJECT.
    EXPECT_EQ(w->setBgImage(first, eWidgetState(-1)), -511);
    EXPECT_EQ(w->setBgImage(0x10FFFFFF, WS_NORMAL), RC_NO_SUCH_OBJECT);

    ASSERT_EQ(w->setBgImage(first, WS_NORMAL), 0);
    // The widget takes its size from the image, 10x12.
    EXPECT_EQ(w->getWidth(), 10);
    EXPECT_EQ(w->getHeight(), 12);
    // The hovered and deactivated skins borrow the normal image and turn their border off. The
    // pressed and action skins get no image and keep an opaque border.
    for (int s : { WS_NORMAL, WS_HOVERED, WS_DEACTIVATED }) {
        unsigned char a = 1;
        w->getBorderColor(nullptr, nullptr, nullptr, &a, eWidgetState(s));
        EXPECT_EQ(w->getBgImage(eWidgetState(s)), first) << s;
        EXPECT_EQ(a, 0) << "border off in state " << s;
    }
    for (int s : { WS_PRESSED, WS_ACTION }) {
        unsigned char a = 0;
        w->getBorderColor(nullptr, nullptr, nullptr, &a, eWidgetState(s));
        EXPECT_EQ(w->getBgImage(eWidgetState(s)), -1) << s;
        EXPECT_EQ(a, 255) << s;
    }

    ASSERT_EQ(w->setBgImage(second, WS_NORMAL), 0);
    EXPECT_EQ(images().get(first), nullptr) << "the replaced image was the widget's to close";
    EXPECT_EQ(w->getBgImage(WS_HOVERED), second) << "borrowers follow the new image, never the closed one";
    EXPECT_EQ(w->getBgImage(WS_DEACTIVATED), second);

    // Giving the hovered skin a colour drops its borrowed image without closing it, and deleting
    // the widget then closes the image its normal skin owns.
    w->setBgColor(1, 2, 3, WS_HOVERED);
    EXPECT_NE(images().get(second), nullptr) << "dropping a borrowed image leaves it to its owner";
    delete w;
    EXPECT_EQ(images().get(second), nullptr);
}

TEST_F(WidgetTest, PanelDrawsBackgroundBorderTextAndAlpha)
{
    // The panel covers 10..69 by 10..49. Inside it the label goes to (20, 10), which is absolute
    // (30, 20), so row 25 crosses its glyphs.
    Panel& panel = makePanel("p", 10, 10, 60, 40);
    Widget& base = *panel.baseWidget();
    base.setBgColor(255, 0, 0, eWidgetState(-1));
    base.setBorderColor(0, 0, 255, 255, eWidgetState(-1));
    ASSERT_EQ(panel.createWidget("l", WT_LABEL, 1), 0);
    Widget& label = *panel.getWidget(1);
    ASSERT_EQ(label.setFont(testFont(), eWidgetState(-1)), 0);
    label.setText("ab", { 0, PH_CENTER }, { 0, PH_CENTER });
    EXPECT_EQ(label.getWidth(), 2 * kTestAdvance);
    EXPECT_EQ(label.getHeight(), kTestFontH);
    label.setPosition({ 20, 0 }, { 10, 0 });

    drawFrame();
    const Pixel red { 255, 0, 0 }, blue { 0, 0, 255 }, white { 255, 255, 255 }, black { 0, 0, 0 };
    EXPECT_EQ(renderedPixel(5, 5), black);
    EXPECT_EQ(renderedPixel(10, 30), blue) << "left border";
    EXPECT_EQ(renderedPixel(60, 45), red);
    // "ab" from x 30: each cell a clear column then six of ink.
    struct Ink {
        int x;
        bool ink;
    };
    for (const Ink& c :
        { Ink { 30, false }, { 31, true }, { 36, true }, { 37, false }, { 38, true }, { 43, true }, { 44, false } })
        EXPECT_EQ(renderedPixel(c.x, 25), c.ink ? white : red) << c.x;

    base.setAlphaMod(128);
    drawFrame();
    const Pixel half = renderedPixel(60, 45);
    // At half alpha the red drawn over the black screen comes out near 128.
    EXPECT_NEAR(half.r, 128, 2);
    EXPECT_EQ(half.g, 0);
    EXPECT_EQ(base.render(0, 0), -1) << "alpha 0 draws nothing";
}

TEST_F(WidgetTest, BordersStopAtHalfTheWidget)
{
    // A border is drawn pass by pass inwards; past half the widget it has filled it. Wider ones
    // (a block may hold any width up to 32,768) look exactly like one of half the widget, also
    // half transparent, where a pass drawn again would show.
    Panel& panel = makePanel("p", 0, 0, 320, 240);
    ASSERT_EQ(panel.createWidget("w", WT_LABEL, 1), 0);
    Widget& w = *panel.getWidget(1);
    w.setSize(31, 20);
    w.setPosition({ 5, 0 }, { 7, 0 });
    w.setFeatures(WF_BGDISABLE, true);
    w.setBorderColor(255, 255, 255, 255, eWidgetState(-1));
    w.setAlphaMod(128);
    w.show();
    // The test writes the skins and the geometry directly through impl().
    Widget::PIMPL& p = w.impl();
    // The border is set on every skin, a frame is drawn, and the top-left 50x40 pixels are read.
    // That area holds the 31x20 widget at (5, 7).
    auto framed = [&](int border, int radius) {
        for (auto& skin : p.skins) {
            skin.borderWidth = border;
            skin.borderRadius = radius;
        }
        drawFrame();
        SDL_Surface* frame = screen->getSnapshot();
        EXPECT_NE(frame, nullptr);
        std::vector<Pixel> pixels;
        for (int y = 0; frame && y < 40; ++y) {
            for (int x = 0; x < 50; ++x) {
                Uint8 r = 0, g = 0, b = 0, a = 0;
                SDL_ReadSurfacePixel(frame, x, y, &r, &g, &b, &a);
                pixels.push_back({ r, g, b });
            }
        }
        if (frame)
            SDL_DestroySurface(frame);
        return pixels;
    };
    for (int radius : { 0, 6 }) {
        SCOPED_TRACE(radius);
        // The widget is 20 high, so a border of 10 is half of it and fills it.
        const std::vector<Pixel> half = framed(10, radius);
        EXPECT_NE(framed(9, radius), half) << "one pass short leaves the middle open";
        EXPECT_EQ(framed(11, radius), half);
        EXPECT_EQ(framed(1 << 15, radius), half);
    }

    // The largest widget and border a block may hold, centred on the screen, square and round:
    // drawn (the work is bounded by what the screen shows).
    w.setAlphaMod(255);
    // Centring a 32768-square widget on the 320x240 screen puts its left edge at 160 - 16384, so
    // its middle lands at (160, 120).
    p.w = p.h = 1 << 15;
    p.x = 160 - (1 << 14);
    p.y = 120 - (1 << 14);
    p.updateRenderCoords();
    const Pixel white { 255, 255, 255 };
    framed(1 << 15, 0);
    EXPECT_EQ(renderedPixel(0, 0), white);
    EXPECT_EQ(renderedPixel(160, 120), white);
    EXPECT_EQ(renderedPixel(319, 239), white);
    framed(1 << 15, 1 << 15);
    EXPECT_EQ(renderedPixel(160 + 20, 120), white) << "a ring of the innermost passes";

    // A widget with no width still draws its border's first pass, a line down its left edge.
    p.w = 0;
    p.h = 20;
    p.x = 30;
    p.y = 40;
    p.updateRenderCoords();
    framed(5, 0);
    EXPECT_EQ(renderedPixel(p.absX, p.absY + 10), white);
    EXPECT_NE(renderedPixel(p.absX - 1, p.absY + 10), white) << "no pass turned inside out";
}

TEST_F(WidgetTest, HoverAndLostFocusEvents)
{
    Widget& b = button("p");
    b.setFeatures(WF_MOUSEOVER_EVENT | WF_LOSTFOCUS_EVENT, true);
    struct Step {
        const char* label;
        float x, y;
        int overs, losts;
    };
    const Step steps[] = {
        { "outside at first", 150, 90, 0, 0 },
        { "hovered: one per update", 40, 40, 1, 0 },
        { "still hovered", 41, 41, 1, 0 },
        { "left", 150, 90, 0, 1 },
        { "still outside", 151, 91, 0, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // mouse() also runs the update, so the events the widget queues can be counted right after
        // the call.
        mouse(SDL_EVENT_MOUSE_MOTION, step.x, step.y);
        int overs = 0;
        int losts = 0;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type != kEngineEventType)
                continue;
            overs += e.user.code == WEC_MOUSEOVER;
            losts += e.user.code == WEC_LOSTFOCUS;
            EXPECT_EQ(*static_cast<uint32_t*>(e.user.data1), 1u);
        }
        EXPECT_EQ(overs, step.overs);
        EXPECT_EQ(losts, step.losts);
    }
}

TEST_F(WidgetTest, DragStopsAtTheEdgeAndTheAnchorFollowsTheMouse)
{
    Widget& b = button("p"); // at (20, 20) in its panel, absolute (30, 30)
    b.setFeatures(WF_DRAGDROP, true);
    // The press at 40 grips the button 10 pixels from its left edge, which is at absolute 30.
    mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, 40, 40);
    // At mouse 10 the left edge would be absolute 0, which is -10 in the panel, so it is held at
    // 0. The grip then moves to the mouse: with the old 10-pixel grip, mouse 30 would give 10
    // instead of 20.
    mouse(SDL_EVENT_MOUSE_MOTION, 10, 40);
    EXPECT_EQ(b.impl().x, 0) << "held at the panel's left edge";
    mouse(SDL_EVENT_MOUSE_MOTION, 30, 40);
    EXPECT_EQ(b.impl().x, 20) << "back with the mouse, not lagging behind";
    EXPECT_EQ(b.impl().absX, 30);
    mouse(SDL_EVENT_MOUSE_BUTTON_UP, 30, 40);
    mouse(SDL_EVENT_MOUSE_MOTION, 60, 40);
    EXPECT_EQ(b.impl().x, 20) << "the release ended the drag";
}

TEST_F(WidgetTest, InfoReportsThePanelAndItsWidgetsWhole)
{
    // The capture collects what the log at index 0 writes at info level.
    LogCapture log(*Main::Instance()->ILogMgr()->get(0), LL_INFO);
    Panel& panel = makePanel("p", 0, 0, 300, 100);
    ASSERT_EQ(panel.createWidget("l", WT_LABEL, 3), 0);
    const std::string text(80, 'x'); // longer than any name
    panel.getWidget(3)->setFont(testFont(), eWidgetState(-1));
    panel.getWidget(3)->setText(text.c_str(), {}, {});
    EXPECT_TRUE(panel.info(0));
    const std::string report = log.text();
    for (const std::string& line : {
             std::string("- Panel id 0x42000001 'p': \n"),
             std::string("RefCount: 1 - Modeless - Attached to screen"),
             std::string("Status: shown - State: normal - Features: none\n"),
             std::string("Status: shown - State: normal - Features: enclose bgdisable \n"),
             std::string("Located at (0,0) with 300x100\n"),
             std::string("- Label id  0x3 'l':\n"),
             "Located at (0,0) with 560x12 - Text '" + text + "' at (0,0) with 560x12\n",
         }) {
        EXPECT_NE(report.find(line), std::string::npos) << line;
    }
}

TEST_F(WidgetTest, ActionEventReadsTheLiveValue)
{
    Panel& panel = makePanel("p", 0, 0, 200, 100);
    ASSERT_EQ(panel.createWidget("s", WT_HSLIDER, 42), 0);
    Widget& slider = *panel.getWidget(42);
    slider.setPosition({ 0, 0 }, { 0, 0 });
    click(95, 7);
    const auto actions = takeEngineEvents(WEC_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(*static_cast<uint32_t*>(actions[0].user.data1), 42u);
    // The event's data2 points at the widget's value rather than holding a copy, so a later
    // setValue shows through the same event.
    EXPECT_EQ(*static_cast<int*>(actions[0].user.data2), 8);
    slider.setValue(3);
    EXPECT_EQ(*static_cast<int*>(actions[0].user.data2), 3);
}

} // namespace

namespace {

using WidgetSpriteTest = WidgetTest;

// A sheet of five 10x10 frames stacked in rows, row r filled with grey level 40 r + 40: five
// animations of one frame each.
int fiveRowSprite(ImageMgr& images, SpriteMgr& sprites)
{
    SDL_Surface* s = SDL_CreateSurface(10, 50, SDL_PIXELFORMAT_ARGB8888);
    for (int r = 0; r < 5; ++r) {
        const SDL_Rect row { 0, r * 10, 10, 10 };
        const Uint8 level = Uint8(40 * r + 40);
        SDL_FillSurfaceRect(s, &row, SDL_MapSurfaceRGB(s, level, level, level));
    }
    const int image = images.loadFromSurface(s, "sheet");
    SDL_DestroySurface(s);
    // The single call to assignImage gives the sprite its image, and the sheet's five rows become
    // its five animations.
    const int id = sprites.create("sprite", kSpriteVersion);
    EXPECT_EQ(sprites.get(id)->assignImage(image, 1), 0);
    EXPECT_TRUE(sprites.get(id)->setOffset(10, 10));
    return id;
}

TEST_F(WidgetSpriteTest, SpriteSkinsTakeConsecutiveAnimationsAndStateZeroOwnsIt)
{
    SpriteMgr& sprites = *Main::Instance()->ISpriteMgr();
    const int id = fiveRowSprite(images(), sprites);
    ASSERT_EQ(sprites.get(id)->getAnimCount(), 5);
    Panel& panel = makePanel("p", 0, 0, 100, 100);
    ASSERT_EQ(panel.createWidget("w", WT_IMAGE, 1), 0);
    Widget& w = *panel.getWidget(1);
    // An unknown sprite id returns -255. A starting animation of 5 returns -254, since states 0 to
    // 4 would need animations 5 to 9.
    EXPECT_EQ(w.setBgSprite(0x14FFFFFF, eWidgetState(-1), 0), -255);
    EXPECT_EQ(w.setBgSprite(id, eWidgetState(-1), 5), -254);
    ASSERT_EQ(w.setBgSprite(id, eWidgetState(-1), 0), 0);
    EXPECT_EQ(w.getWidth(), 10);
    EXPECT_EQ(w.getHeight(), 10);
    // State s takes animation s. Only state 0's skin owns the sprite (1), and the others borrow it
    // (-1).
    for (int s = 0; s < 5; ++s) {
        int anim = -1;
        EXPECT_EQ(w.getBgSprite(eWidgetState(s), &anim), id) << s;
        EXPECT_EQ(anim, s);
        EXPECT_EQ(w.impl().skins[s].owned, s == 0 ? 1 : -1) << s;
    }
    EXPECT_EQ(w.getBgSprite(eWidgetState(-1), nullptr), -511);

    // The widget's 10x10 frame covers 20..29 by 30..39, so (25, 35) is inside. Row 4 of the sheet
    // has grey 40 × 4 + 40 = 200.
    w.setPosition({ 20, 0 }, { 30, 0 });
    drawFrame();
    EXPECT_EQ(renderedPixel(25, 35), (Pixel { 40, 40, 40 })) << "state 0 draws animation 0";
    w.setState(WS_DEACTIVATED);
    drawFrame();
    EXPECT_EQ(renderedPixel(25, 35), (Pixel { 200, 200, 200 })) << "state 4 draws animation 4";

    panel.closeWidget(1);
    EXPECT_EQ(sprites.get(id), nullptr) << "the owning skin closed its sprite";
}

} // namespace
